// What the stand-in keeps between requests: stored files under their ids, its chats with
// their members, messages, links and topics, the bot's profile, polls and the answers the
// bot gave, with their JSON forms and the seeds present from the start.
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
enum class FileKind { Photo, Audio, Document, Sticker, Video, VideoNote, Voice, Animation };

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

/// What a stored file holds in memory, as counted against the file store's cap: its bytes,
/// its texts and its record with the map entry that keeps it.
std::size_t heldBytes(const StoredFile& file);

/// Writes the file's content record (for a photo, its list of sizes) as a JSON value.
void writeFileRecord(JsonWriter& w, const StoredFile& file);

/// One message of a chat.
struct StoredMessage {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;    // 0 until stored: the private chat
  std::int64_t thread_id = 0;  // the forum topic it is in, else 0
  std::int64_t date = 0;
  bool from_bot = true;        // else sent by from_user
  std::int64_t from_user = 0;  // a user's message: its sender, 0 for the private chat's user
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
  std::string poll_id;                         // a poll's id in Store::polls, else ""
  std::int64_t live_until = 0;                 // a live location: when it stops, else 0
  std::string reactions_json;                  // the bot's reaction as an array of ReactionType, else ""
};

/// A user the service knows: the private chat's user, the bot, and whoever an update brought.
struct StoredUser {
  std::int64_t id = 0;
  bool is_bot = false;
  std::string first_name, username;
};

/// A chat's member as the service keeps it; the status is one of the ChatMember kinds.
struct StoredMember {
  std::int64_t user_id = 0;
  std::string status = "member";  // "creator", "administrator", "member", "restricted", "left", "kicked"
  std::string custom_title;
  std::string rights_json;       // an administrator's rights: ChatAdministratorRights members, without braces
  std::string permissions_json;  // a restricted member's permissions: ChatPermissions members, without braces
  std::int64_t until_date = 0;
};

/// An invite link of a chat.
struct StoredInviteLink {
  std::string link;
  std::string name;
  std::int64_t expire_date = 0, member_limit = 0, subscription_period = 0, subscription_price = 0;
  bool creates_join_request = false, is_primary = false, is_revoked = false;
};

/// A forum topic.
struct StoredTopic {
  std::int64_t id = 0;
  std::string name, icon_custom_emoji_id;
  std::int64_t icon_color = 7322096;
  bool closed = false;
};

/// A chat: the private chat with the user, or the group.
struct StoredChat {
  std::int64_t id = 0;
  std::string type = "private";  // or "supergroup"
  std::string title, description;
  std::string photo_small_id, photo_big_id;  // file ids of its photo, "" for none
  std::string permissions_json = "{}";       // ChatPermissions
  std::vector<std::int64_t> pinned;          // pinned message ids, the latest last
  bool is_forum = false;
  bool bot_left = false;
  std::map<std::int64_t, StoredMember> members;        // by user id
  std::vector<StoredInviteLink> links;                 // oldest first
  std::map<std::int64_t, std::int64_t> join_requests;  // user id -> request date
  std::map<std::int64_t, StoredTopic> topics;          // by message_thread_id
  std::string menu_button_json;                        // MenuButton set for this chat, else ""
};

/// A poll the bot sent.
struct StoredPoll {
  std::string id;
  std::int64_t chat_id = 0, message_id = 0;
  std::string question, type = "regular";
  std::vector<std::string> options;
  std::vector<std::int64_t> votes;  // per option
  std::int64_t total_voters = 0;
  bool closed = false, anonymous = true, multiple = false;
  std::vector<std::int64_t> correct;  // a quiz's correct options
};

/// An answer the bot gave to a callback or inline query.
struct StoredAnswer {
  std::string kind;  // "callback_query" or "inline_query"
  std::string query_id;
  std::string text, url;  // a callback answer's
  bool show_alert = false;
  std::string results_json;  // an inline answer's results
};

/// Messages and files; whoever holds one guards it.
struct Store {
  std::map<std::int64_t, StoredMessage> messages;  // by id
  std::int64_t next_message_id = 1;
  std::unordered_map<std::string, StoredFile> files;        // by file_id
  std::size_t file_bytes = 0;                               // what the files hold, by heldBytes
  std::unordered_map<std::string, std::string> file_paths;  // file link path -> file_id
  std::int64_t next_file_number = 0;                        // for the next file link path
  std::vector<std::vector<std::string>> profile_photos;     // the chat user's pictures: size file ids
  std::unordered_set<std::string> callback_ids;             // the callback queries delivered, not yet answered
  std::unordered_set<std::string> inline_ids;               // the inline queries delivered, not yet answered
  std::vector<StoredAnswer> answers;                        // oldest first
  std::map<std::int64_t, StoredUser> users;                 // by id
  std::map<std::int64_t, StoredChat> chats;                 // by id
  std::map<std::string, StoredPoll> polls;                  // by id
  std::map<std::string, std::map<std::int64_t, std::vector<std::int64_t>>> poll_voters;  // poll -> voter -> options
  std::map<std::string, std::string> commands;   // scope key + "/" + language -> Array of BotCommand
  std::map<std::string, std::string> bot_texts;  // "name/<lang>", "description/<lang>", "short_description/<lang>"
  std::string default_rights_json, default_channel_rights_json;  // ChatAdministratorRights, "" for none
  std::string default_menu_button_json;                          // "" for the default
  std::int64_t next_link_number = 1;
  std::int64_t next_poll_number = 1;
  std::int64_t next_media_group = 1;

  /// The message `id` of chat `chat_id`, nullptr when that chat holds none.
  StoredMessage* message(std::int64_t chat_id, std::int64_t id);
  /// The user `id`'s record, nullptr when the service does not know them.
  const StoredUser* user(std::int64_t id) const;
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

/// Writes `poll` as a Poll.
void writePoll(JsonWriter& w, const StoredPoll& poll);
/// Writes the user `id` as a User (the private chat's user when unknown).
void writeUser(JsonWriter& w, const Options& options, const Store& store, std::int64_t id);
/// Writes the chat `id` as a Chat.
void writeChat(JsonWriter& w, const Options& options, const Store& store, std::int64_t id);

/// Stores one file of each kind, one message from the chat's user, two profile pictures of
/// that user (three sizes each), the users and the two chats; returns the ids of the first two.
Seeds seedStore(Store& store, const Options& options);

}  // namespace larkwire::standin::detail
