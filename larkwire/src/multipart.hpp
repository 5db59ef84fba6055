// Streaming multipart/form-data bodies for uploads.
//
// A MultipartBody holds the leading text parts and the closing delimiter in
// memory and reads the file's bytes from its source while the request is sent,
// so a large file is never held whole. Its size is exact before the first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/http.hpp"

namespace larkwire::detail {

/// A fresh boundary: 30 bytes from the OS cryptographic source as 60 lowercase hex digits.
Result<std::string> randomBoundary();

/// Appends name for a quoted header parameter: backslash and double quote get a
/// backslash before them; every control byte (NUL to 0x1f, and 0x7f) is written as
/// % and two uppercase hex digits (CR as %0D, LF as %0A), so that a name can never
/// end the header line or carry a byte a header may not hold.
void appendQuotedName(std::string& out, std::string_view name);

class PartContent;

/// A whole multipart/form-data body: text parts and file parts in the order added, closing text.
class MultipartBody final : public BodySource {
 public:
  /// Builds the body of params' text fields and file under fieldname, delimited by
  /// boundary. Opens a path file now (its size from the opened file) and reads a
  /// FileReader of unknown size to its end now; otherwise borrows from file, which
  /// must outlive the body. Fails with "bad file type" for an empty file value.
  /// Each of extra (new uploads only) follows as a file part of its own name.
  static Result<std::unique_ptr<MultipartBody>> make(
      const Params& params, std::string_view fieldname, const FileValue& file, std::string_view boundary,
      const std::vector<std::pair<std::string_view, const FileValue*>>& extra = {});

  /// An empty body delimited by boundary, for parts added one by one, then finish().
  static std::unique_ptr<MultipartBody> start(std::string_view boundary);
  /// Adds a text part.
  void addText(std::string_view name, std::string_view value);
  /// Adds a file part for a new upload (a path is opened now, a stream of unknown size read
  /// now; bytes and other streams are borrowed from file, which must outlive the body).
  /// Fails with "bad file type" for a value that is no new upload.
  Error addFile(std::string_view name, const FileValue& file);
  /// Adds the closing delimiter and fixes the size.
  Error finish();

  /// "multipart/form-data; boundary=" and the boundary.
  const std::string& contentType() const noexcept { return content_type_; }
  ~MultipartBody() override;
  MultipartBody(const MultipartBody&) = delete;
  MultipartBody& operator=(const MultipartBody&) = delete;
  std::int64_t Size() const override { return size_; }
  Result<std::size_t> Read(char* buf, std::size_t buf_size) override;
  bool Rewind() override;

 private:
  // Text in memory, then the bytes of a file part (none for the last piece).
  struct Piece {
    std::string text;
    std::unique_ptr<PartContent> content;
  };

  MultipartBody() = default;
  Result<std::size_t> readPieces(char* buf, std::size_t buf_size);
  std::string& text();  // the text the next part is appended to

  std::string boundary_;
  std::string content_type_;
  std::vector<Piece> pieces_;
  bool any_part_ = false;
  std::int64_t size_ = 0;

  std::size_t piece_ = 0;     // the piece being read
  bool in_content_ = false;   // reading its content rather than its text
  std::size_t text_pos_ = 0;  // bytes of its text read
  Error failed_;              // once a read fails, every later read gives the same error
};

}  // namespace larkwire::detail
