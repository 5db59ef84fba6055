// Reading a file parameter (an upload, a URL or a stored file's id) and keeping the file,
// shared by the methods that send or edit files.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

#include "media.hpp"
#include "methods.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

// Stickers and video notes have no caption.
bool hasCaption(FileKind kind);

// Where a file parameter's file is: a part (named by "attach://<name>", or of the
// parameter's own name when its text is empty or absent), or a text (a file id or a URL).
// Neither is there when both are null.
struct FileSource {
  const UploadedFile* part = nullptr;
  const std::string* text = nullptr;
};

Result<FileSource> fileSource(const Call& call, std::string_view field);

// What a call states about its file, applied over what the file itself shows.
struct Given {
  std::int64_t duration = 0, width = 0, height = 0, length = 0;
  std::string performer, title, mime_type;
};

Result<Given> readGiven(const Call& call, FileKind kind);

// The file as the message shows it: what the call states wins over what the file shows.
StoredFile withGiven(StoredFile f, const Given& g);

// A file a call names, before it is stored: a new one (uploaded, or by URL) or a stored one's id.
struct PendingFile {
  std::optional<StoredFile> fresh;
  std::string share_id;
};

// The file `source` names, checked as the service checks a file of `kind`; `field` names it
// in the refusal when there is none.
Result<PendingFile> readFile(FileKind kind, const FileSource& source, const Given& given, std::string_view field);

// Stores a new file (uploads stay in memory for later shares; past `cap`, what the files may
// hold, the service refuses more) or finds a stored one of the same kind; under the lock.
Result<const StoredFile*> keepFile(Store& store, std::size_t cap, FileKind kind, PendingFile& p);

// One InputMedia record read: its kind, its file and its caption.
struct MediaItem {
  FileKind kind = FileKind::Photo;
  PendingFile file;
  FormattedText caption;
};

// Reads one InputMedia record of a call.
Result<MediaItem> readMediaItem(const Call& call, simdjson::dom::element item);

// Fills `m` with the media item's file (stored now, within `cap`) and caption; under the lock.
Error fillMedia(Store& store, std::size_t cap, StoredMessage& m, MediaItem& item);

}  // namespace larkwire::standin::detail
