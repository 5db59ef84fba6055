// larkwire/files.hpp: the file a request carries: a new upload from a path, bytes or a
// stream, a file the service stores, or a URL for the service to fetch.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "larkwire/url.hpp"

namespace larkwire {

/// A file uploaded from memory.
struct FileBytes {
  std::string Name{};   ///< the file name sent with the file
  std::string Bytes{};  ///< the whole content
};

/// A file uploaded from a stream that the caller owns and keeps open.
struct FileReader {
  std::string Name{};              ///< the file name sent with the file
  std::istream* Reader = nullptr;  ///< the content; borrowed, never closed
  std::int64_t Size = -1;          ///< exact byte count, or -1 to read the stream to its end first
};

/// A local file path to upload, as given (directories included in the sent name). A path
/// held in a std::string goes through it, FilePath{path}, so that no text becomes a path unseen.
struct FilePath {
  std::string Path{};  ///< the path
};

/// A file the service already stores, named by the file id it gave.
struct StoredFile {
  std::string FileID{};  ///< the stored file's identifier
};

/// The file of an upload: nothing, a path, bytes, a stream, a stored file or a URL (both sent as text).
class FileValue {
 public:
  /// No file: an upload of it fails with "bad file type".
  FileValue() = default;
  /// A local path written in the code, e.g. "pics/cat.jpg"; a null pointer gives an empty path.
  FileValue(const char* path) : value_(FilePath{path ? path : ""}) {}  // NOLINT: implicit on purpose
  /// A std::string is not read as a path by accident: say so, FileValue(FilePath{text}).
  FileValue(std::string) = delete;  // a path held in a string: wrap it as FilePath{text}
  /// A std::string_view is not read as a path by accident: say so, FileValue(FilePath{std::string(text)}).
  FileValue(std::string_view) = delete;  // a path held in a string_view: wrap it as FilePath{std::string(text)}
  /// A local path.
  FileValue(FilePath path) : value_(std::move(path)) {}  // NOLINT
  /// A file from memory.
  FileValue(FileBytes bytes) : value_(std::move(bytes)) {}  // NOLINT
  /// A file from a stream.
  FileValue(FileReader reader) : value_(std::move(reader)) {}  // NOLINT
  /// A URL for the service to fetch the file from.
  FileValue(larkwire::URL url) : value_(std::move(url)) {}  // NOLINT
  /// A file the service already stores.
  FileValue(StoredFile stored) : value_(std::move(stored)) {}  // NOLINT

  /// The kinds a file value holds.
  using Variant = std::variant<std::monostate, FilePath, FileBytes, FileReader, larkwire::URL, StoredFile>;
  /// The held kind.
  const Variant& Value() const noexcept { return value_; }
  /// True when a file is held.
  explicit operator bool() const noexcept { return !std::holds_alternative<std::monostate>(value_); }
  /// True when the value is a new upload (a path, bytes or a stream), sent as a file part.
  bool IsUpload() const noexcept {
    return std::holds_alternative<FilePath>(value_) || std::holds_alternative<FileBytes>(value_) ||
           std::holds_alternative<FileReader>(value_);
  }

 private:
  Variant value_;
};

}  // namespace larkwire
