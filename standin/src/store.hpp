// What the stand-in keeps between requests: stored files under their ids and the messages
// of its chat, with their JSON forms and the seeds present from the start.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::standin::detail {

/// The kinds of stored file; each has its send method and field.
enum class FileKind { Photo, Audio, Document, Sticker, Video, VideoNote, Voice };

/// The field and record name of a kind: "photo", "audio", ..., "video_note", "voice".
std::string_view fieldName(FileKind kind);
/// The kind's name in refusals: "Photo", ..., "VideoNote", "Voice".
std::string_view kindName(FileKind kind);

/// One stored file.
struct StoredFile {
  FileKind kind = FileKind::Document;
  std::string file_id;
  std::string unique_id;
  std::shared_ptr<const std::string> bytes;  // null for a file given by URL, which is never fetched
  std::string url;                           // the URL it was given by, else ""
  std::string mime_type;
  std::string file_name;
  std::int64_t width = 0, height = 0, duration = 0, length = 0;
  std::string performer, title;
  std::string path;  // its path in file links once getFile has named it, else ""

  std::int64_t size() const { return bytes ? static_cast<std::int64_t>(bytes->size()) : 0; }
};

/// Writes the file's content record (for a photo, its list of sizes) as a JSON value.
void writeFileRecord(JsonWriter& w, const StoredFile& file);

/// One message of the chat.
struct StoredMessage {
  std::int64_t id = 0;
  std::int64_t date = 0;
  bool from_bot = true;  // else sent by the chat's user
  std::int64_t reply_to = 0;
  bool forwarded = false;
  bool forward_from_bot = false;
  std::int64_t forward_date = 0;
  std::int64_t edit_date = 0;
  std::string text, entities_json;             // a text message; entities as a JSON array or ""
  std::string caption, caption_entities_json;  // a file's caption
  std::string content_json;                    // members such as "photo":[...], without braces
  std::string reply_markup_json;               // an inline keyboard, echoed as sent
  bool takes_caption = false;                  // a file message whose kind has a caption
  std::string media_group_id;                  // the album it belongs to, else ""
};

/// Messages and files; whoever holds one guards it.
struct Store {
  std::map<std::int64_t, StoredMessage> messages;  // by id
  std::int64_t next_message_id = 1;
  std::unordered_map<std::string, StoredFile> files;        // by file_id
  std::size_t file_bytes = 0;                               // the uploaded bytes held in files
  std::unordered_map<std::string, std::string> file_paths;  // file link path -> file_id
  std::int64_t next_file_number = 0;                        // for the next file link path
  std::vector<std::vector<std::string>> profile_photos;     // the chat user's pictures: size file ids
  std::unordered_set<std::string> callback_ids;             // the callback queries delivered
};

/// Writes `message` as the service's message object. A replied-to message is nested one
/// level, as the service does.
void writeMessage(JsonWriter& w, const Options& options, const Store& store, const StoredMessage& message,
                  bool nest_reply = true);

/// Seconds since the Unix epoch, now.
std::int64_t unixNow();

/// A fresh file id of the real ids' shape for `kind`, unused in `store`.
std::string newFileID(const Store& store, FileKind kind);
/// A fresh unique id: 16 letters and digits.
std::string newUniqueID();

/// Stores one file of each kind, one message from the chat's user and two profile pictures of
/// that user (three sizes each); returns the ids of the first two.
Seeds seedStore(Store& store);

}  // namespace larkwire::standin::detail
