/*
 * Creates the ids, the first contents and the JSON forms of the records a Store keeps in memory.
 * seedStore fills a new Store, giving its files ids through newFileID and newUniqueID, which draw
 * on the kernel's random bytes. The write functions turn records into JSON on the caller's
 * JsonWriter; writeMessage calls writeUser, writeChat and writePoll for its parts. The bot and the
 * private chat are described from Options rather than from their stored records. Nothing here
 * locks, so the caller guards a shared Store.
 */
#include "store.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "media.hpp"

namespace larkwire::standin::detail {

// Counts capacity, not length, since that is what the strings have allocated. The file id counts
// twice because the record and the map's key both hold it: at a capacity of 30 that makes 2 * 31 =
// 62 bytes. Bytes shared by several records count in full for each of them.
std::size_t heldBytes(const StoredFile& f) {
  // A text beyond the short ones kept inline costs its heap block.
  auto text = [](const std::string& t) { return t.capacity() > 15 ? t.capacity() + 1 : 0; };
  constexpr std::size_t kEntry = 64;  // the hash map's node and key, the shared bytes' control block
  return sizeof(StoredFile) + kEntry + 2 * text(f.file_id) + text(f.unique_id) + text(f.url) + text(f.mime_type) +
         text(f.file_name) + text(f.performer) + text(f.title) + text(f.path) + (f.bytes ? f.bytes->capacity() : 0);
}
namespace {

constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// An 8x8 RGB PNG: the seeded photo and sticker.
constexpr char kSeedPNG[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08"
    "\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x6d\x49\x44\x41\x54\x78\xda\x15\xce\x51\x11\x00"
    "\x51\x08\x42\x51\xa3\x18\x85\x28\x44\x31\xca\x8d\x42\x14\xa2\xec\x5b\x3f\x39\x0c\xe3\xcc\xb0\x83"
    "\x06\x0f\x37\x30\x64\xe8\x30\xb3\xec\xa2\xc5\xcb\x2d\x2c\x59\xba\x0f\xc4\x0a\x09\x8b\x13\x88\x88"
    "\xea\x81\x59\x23\x63\x73\x06\x13\x53\x3f\x38\xf6\xd0\xe1\xe3\x0e\x8e\x1c\xbd\x07\xff\xec\x1b\x78"
    "\xd5\x17\xfe\x17\xe8\x7b\x62\xc2\x06\x05\x87\xcb\x1f\x27\x34\x0f\xca\x16\x15\x97\xeb\x5f\x4e\x69"
    "\xf9\x00\xde\xa8\x60\x01\xb4\x9b\xb4\x6d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
// Headers only, enough for their kinds to be recognised: an empty ID3v2.4 tag, an Ogg page
// start, an MP4 "ftyp" box.
constexpr char kSeedMP3[] = "ID3\x04\x00\x00\x00\x00\x00\x00";
constexpr char kSeedOgg[] = "OggS\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00";
// The first four bytes stand in a literal of their own because a hex escape swallows the hex
// digits that follow it, and the f of ftyp is one.
constexpr char kSeedMP4[] =
    "\x00\x00\x00\x14"
    "ftypisom\x00\x00\x02\x00isom";

// Takes the array by reference so that N is its full size. The literals hold zero bytes, and a
// string built from a plain pointer would end at the first: kSeedOgg would shrink to OggS.
template <std::size_t N>
std::shared_ptr<const std::string> bytesOf(const char (&literal)[N]) {
  return std::make_shared<const std::string>(literal, N - 1);  // without the terminating NUL
}

// Random bytes from the kernel; getrandom on a small buffer does not fail once the pool is
// ready, and the process cannot do without it, so a failure ends it.
void fillRandom(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // The call may return fewer bytes than asked for, so the next round asks for the rest and
    // writes it after those already there.
    const ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (errno != EINTR) {
      std::abort();
    }
  }
}

// Maps random bytes to letters by remainder and drops the bytes that would favour the first
// letters. With 62 letters the limit is 256 - 8 = 248, so 248 to 255 are dropped and each letter
// answers to 4 byte values. The alphabet must hold 1 to 256 characters: none would divide by zero,
// and more would give a limit of 0 and an endless loop.
std::string randomText(std::size_t length, std::string_view alphabet) {
  std::string out;
  const std::size_t limit = 256 - 256 % alphabet.size();  // below it every letter is equally likely
  std::array<unsigned char, 64> buf{};
  while (out.size() < length) {
    fillRandom(buf.data(), buf.size());
    for (const unsigned char b : buf) {
      if (b < limit && out.size() < length) {
        out += alphabet[b % alphabet.size()];
      }
    }
  }
  return out;
}

void writeBot(JsonWriter& w, const Options& o) {
  w.beginObject().key("id").integer(o.BotID).key("is_bot").boolean(true).key("first_name").string(o.BotFirstName);
  w.key("username").string(o.BotUserName).endObject();
}

}  // namespace

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// There is no default case, so compiler switch warnings can point out a kind added without a name.
// The empty result covers a value outside the enumeration.
std::string_view fieldName(FileKind kind) {
  switch (kind) {
    case FileKind::Photo:
      return "photo";
    case FileKind::Audio:
      return "audio";
    case FileKind::Document:
      return "document";
    case FileKind::Sticker:
      return "sticker";
    case FileKind::Video:
      return "video";
    case FileKind::VideoNote:
      return "video_note";
    case FileKind::Voice:
      return "voice";
    case FileKind::Animation:
      return "animation";
  }
  return "";
}

std::string_view kindName(FileKind kind) {
  switch (kind) {
    case FileKind::Photo:
      return "Photo";
    case FileKind::Audio:
      return "Audio";
    case FileKind::Document:
      return "Document";
    case FileKind::Sticker:
      return "Sticker";
    case FileKind::Video:
      return "Video";
    case FileKind::VideoNote:
      return "VideoNote";
    case FileKind::Voice:
      return "Voice";
    case FileKind::Animation:
      return "Animation";
  }
  return "";
}

// Writes a JSON value without a key, so the caller writes the key first. Optional texts are left
// out when empty, while dimensions and durations are written even when 0.
void writeFileRecord(JsonWriter& w, const StoredFile& f) {
  if (f.kind == FileKind::Photo) {
    // A photo is a list of sizes, here with one entry; the array is closed under the same
    // condition after the object.
    w.beginArray();
  }
  w.beginObject().key("file_id").string(f.file_id).key("file_unique_id").string(f.unique_id);
  switch (f.kind) {
    case FileKind::Photo:
    case FileKind::Sticker:
      w.key("width").integer(f.width).key("height").integer(f.height);
      if (f.kind == FileKind::Sticker) {
        w.key("type").string("regular").key("is_animated").boolean(false).key("is_video").boolean(false);
      }
      break;
    case FileKind::Audio:
      w.key("duration").integer(f.duration);
      if (!f.performer.empty()) {
        w.key("performer").string(f.performer);
      }
      if (!f.title.empty()) {
        w.key("title").string(f.title);
      }
      break;
    case FileKind::Document:
      if (!f.file_name.empty()) {
        w.key("file_name").string(f.file_name);
      }
      break;
    case FileKind::Video:
    case FileKind::Animation:
      w.key("width").integer(f.width).key("height").integer(f.height).key("duration").integer(f.duration);
      if (f.kind == FileKind::Animation && !f.file_name.empty()) {
        w.key("file_name").string(f.file_name);
      }
      break;
    case FileKind::VideoNote:
      w.key("length").integer(f.length).key("duration").integer(f.duration);
      break;
    case FileKind::Voice:
      w.key("duration").integer(f.duration);
      break;
  }
  if (!f.mime_type.empty()) {
    w.key("mime_type").string(f.mime_type);
  }
  // Tests the pointer, not the size: a file given by URL has no bytes and gets no file_size, while
  // an empty stored file gets 0.
  if (f.bytes) {
    w.key("file_size").integer(f.size());
  }
  w.endObject();
  if (f.kind == FileKind::Photo) {
    w.endArray();
  }
}

// Ids are the map's keys and so unique across chats; the chat is compared afterwards, and a
// message of another chat counts as not found. A record whose chat_id is still 0 does not match
// the private chat's id here. The pointer stays valid until that message is erased, as std::map
// does not move its nodes.
StoredMessage* Store::message(std::int64_t chat_id, std::int64_t id) {
  const auto it = messages.find(id);
  return it == messages.end() || it->second.chat_id != chat_id ? nullptr : &it->second;
}

const StoredUser* Store::user(std::int64_t id) const {
  const auto it = users.find(id);
  return it == users.end() ? nullptr : &it->second;
}

// The bot's id is checked before the store is searched. An unknown id is written with the private
// chat user's id and first name, so the id in the output can differ from the one passed in.
void writeUser(JsonWriter& w, const Options& o, const Store& store, std::int64_t id) {
  if (id == o.BotID) {
    writeBot(w, o);
    return;
  }
  const StoredUser* u = store.user(id);
  w.beginObject().key("id").integer(u != nullptr ? u->id : o.ChatID).key("is_bot").boolean(u != nullptr && u->is_bot);
  w.key("first_name").string(u != nullptr ? u->first_name : o.ChatFirstName);
  if (u != nullptr && !u->username.empty()) {
    w.key("username").string(u->username);
  }
  w.endObject();
}

void writeChat(JsonWriter& w, const Options& o, const Store& store, std::int64_t id) {
  const auto it = store.chats.find(id);
  // An unknown chat and a private one both end here and are written from Options, whatever id was
  // asked for. The end test must come first because the second condition reads through the
  // iterator.
  if (it == store.chats.end() || it->second.type == "private") {
    w.beginObject().key("id").integer(o.ChatID).key("first_name").string(o.ChatFirstName);
    w.key("type").string("private").endObject();
    return;
  }
  const StoredChat& c = it->second;
  w.beginObject().key("id").integer(c.id).key("type").string(c.type).key("title").string(c.title);
  if (c.is_forum) {
    w.key("is_forum").boolean(true);
  }
  w.endObject();
}

// votes runs parallel to options and must be at least as long, as both are read with the same
// index. For two options the persistent ids are the strings 0 and 1.
void writePoll(JsonWriter& w, const StoredPoll& p) {
  w.beginObject().key("id").string(p.id).key("question").string(p.question).key("options").beginArray();
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    w.beginObject().key("persistent_id").string(std::to_string(i)).key("text").string(p.options[i]);
    w.key("voter_count").integer(p.votes[i]).endObject();
  }
  w.endArray().key("total_voter_count").integer(p.total_voters).key("is_closed").boolean(p.closed);
  w.key("is_anonymous").boolean(p.anonymous).key("type").string(p.type);
  w.key("allows_multiple_answers").boolean(p.multiple).key("allows_revoting").boolean(false);
  w.key("members_only").boolean(false);
  if (!p.correct.empty()) {
    w.key("correct_option_ids").beginArray();
    for (const std::int64_t c : p.correct) {
      w.integer(c);
    }
    w.endArray();
  }
  w.endObject();
}

// Members whose field is 0 or empty are left out, apart from the id, sender, chat and date. The
// fields ending in _json go out raw, so they must already hold valid JSON.
void writeMessage(JsonWriter& w, const Options& o, const Store& store, const StoredMessage& m, bool nest_reply) {
  w.beginObject().key("message_id").integer(m.id);
  if (m.thread_id != 0) {
    w.key("message_thread_id").integer(m.thread_id);
  }
  w.key("from");
  // The sender is the bot, else the named user, else the private chat's user. The seeded message
  // has from_bot false and from_user 0, so it ends at ChatID.
  writeUser(w, o, store, m.from_bot ? o.BotID : m.from_user != 0 ? m.from_user : o.ChatID);
  w.key("chat");
  writeChat(w, o, store, m.chat_id != 0 ? m.chat_id : o.ChatID);
  w.key("date").integer(m.date);
  if (m.forwarded) {
    w.key("forward_from");
    writeUser(w, o, store, m.forward_from_bot ? o.BotID : o.ChatID);
    w.key("forward_date").integer(m.forward_date);
  }
  // Passing false to the nested call stops after one level: if C replies to B and B to A, C
  // carries B, and B carries no reply. Messages replying to each other therefore cannot recurse
  // endlessly. A target gone from the store leaves the member out.
  if (m.reply_to != 0 && nest_reply) {
    if (auto it = store.messages.find(m.reply_to); it != store.messages.end()) {
      w.key("reply_to_message");
      writeMessage(w, o, store, it->second, false);
    }
  }
  if (m.thread_id != 0) {
    w.key("is_topic_message").boolean(true);
  }
  if (m.edit_date != 0) {
    w.key("edit_date").integer(m.edit_date);
  }
  if (!m.media_group_id.empty()) {
    w.key("media_group_id").string(m.media_group_id);
  }
  if (!m.text.empty()) {
    w.key("text").string(m.text);
    if (!m.entities_json.empty()) {
      w.key("entities").raw(m.entities_json);
    }
  }
  if (!m.content_json.empty()) {
    // These are whole members with their own keys, so no key is written first, unlike for the
    // entities and the reply markup.
    w.raw(m.content_json);
  }
  // The poll is looked up when the message is written, so its votes and closed state are the
  // current ones. An id without a stored poll writes nothing.
  if (const auto poll = store.polls.find(m.poll_id); !m.poll_id.empty() && poll != store.polls.end()) {
    writePoll(w.key("poll"), poll->second);
  }
  if (!m.caption.empty()) {
    w.key("caption").string(m.caption);
    if (!m.caption_entities_json.empty()) {
      w.key("caption_entities").raw(m.caption_entities_json);
    }
  }
  if (!m.reply_markup_json.empty()) {
    w.key("reply_markup").raw(m.reply_markup_json);
  }
  w.endObject();
}

// Draws ids until one is not a key in files. The id is not reserved, so the file should be
// inserted before the next id is asked for.
std::string newFileID(const Store& store, FileKind kind) {
  // The shapes of the real ids: photos 56 letters and digits, the rest 30, voice ids may
  // hold "_" and sticker ids "-".
  const std::size_t length = kind == FileKind::Photo ? 56 : 30;
  const std::string alphabet = std::string(kAlnum) + (kind == FileKind::Voice     ? "_"
                                                      : kind == FileKind::Sticker ? "-"
                                                                                  : "");
  while (true) {
    std::string id = randomText(length, alphabet);
    if (!store.files.contains(id)) {
      return id;
    }
  }
}

// Not compared with the ids in use; it relies on the roughly 4.8e28 combinations that 62
// characters give at this length.
std::string newUniqueID() { return randomText(16, kAlnum); }

Seeds seedStore(Store& store, const Options& options) {
  auto add = [&](StoredFile f) {
    f.file_id = newFileID(store, f.kind);
    f.unique_id = newUniqueID();
    // Copied before the record moves into the map, because the move takes file_id along and the id
    // is still needed as key and result.
    std::string id = f.file_id;
    store.files.emplace(id, std::move(f));
    return id;
  };
  const auto png = bytesOf(kSeedPNG);
  const Dimensions png_size = imageDimensions(*png).value_or(Dimensions{});
  Seeds s;
  // Designated initialisers must follow the field order of StoredFile, so reordering that struct
  // means changing these calls too.
  s.PhotoFileID = add({.kind = FileKind::Photo, .bytes = png, .width = png_size.width, .height = png_size.height});
  s.DocumentFileID =
      add({.kind = FileKind::Document,
           .bytes = std::make_shared<const std::string>("A document the stand-in stores from its start.\n"),
           .mime_type = "text/plain",
           .file_name = "seed.txt"});
  s.AudioFileID = add({.kind = FileKind::Audio,
                       .bytes = bytesOf(kSeedMP3),
                       .mime_type = "audio/mpeg",
                       .duration = 10,
                       .performer = "Stand-in",
                       .title = "Seed"});
  s.VoiceFileID = add({.kind = FileKind::Voice, .bytes = bytesOf(kSeedOgg), .mime_type = "audio/ogg", .duration = 3});
  s.VideoFileID = add({.kind = FileKind::Video,
                       .bytes = bytesOf(kSeedMP4),
                       .mime_type = "video/mp4",
                       .width = 320,
                       .height = 240,
                       .duration = 10});
  s.VideoNoteFileID = add({.kind = FileKind::VideoNote, .bytes = bytesOf(kSeedMP4), .duration = 10, .length = 240});
  s.StickerFileID = add({.kind = FileKind::Sticker, .bytes = png, .width = png_size.width, .height = png_size.height});
  s.AnimationFileID = add({.kind = FileKind::Animation,
                           .bytes = bytesOf(kSeedMP4),
                           .mime_type = "video/mp4",
                           .file_name = "seed.mp4",
                           .width = 320,
                           .height = 240,
                           .duration = 3});

  // Two profile pictures, each in three sizes; trailing bytes after the PNG's end make each
  // size's file a little larger, as a larger picture's would be.
  static constexpr std::int64_t kSides[] = {160, 320, 640};
  for (int picture = 0; picture < 2; ++picture) {
    std::vector<std::string> sizes;
    for (std::size_t i = 0; i < std::size(kSides); ++i) {
      // Adds 64, 128 and 192 zero bytes in turn. The recorded width and height come from kSides,
      // not from the PNG, and the sizes run from small to large.
      auto bytes = std::make_shared<const std::string>(*png + std::string((i + 1) * 64, '\0'));
      sizes.push_back(
          add({.kind = FileKind::Photo, .bytes = std::move(bytes), .width = kSides[i], .height = kSides[i]}));
    }
    store.profile_photos.push_back(std::move(sizes));
  }

  // The users, the private chat, and the group where the bot administers and the user is a member.
  store.users[options.ChatID] = {.id = options.ChatID, .first_name = options.ChatFirstName};
  store.users[options.BotID] = {
      .id = options.BotID, .is_bot = true, .first_name = options.BotFirstName, .username = options.BotUserName};
  StoredChat& private_chat = store.chats[options.ChatID];
  private_chat.id = options.ChatID;
  private_chat.members[options.ChatID] = {.user_id = options.ChatID};
  private_chat.members[options.BotID] = {.user_id = options.BotID};
  // On a fresh store this message takes id 1 and leaves 2 as the next.
  StoredMessage hello{.id = store.next_message_id++,
                      .chat_id = options.ChatID,
                      .date = unixNow(),
                      .from_bot = false,
                      .text = "Hello, bot!"};
  s.ReplyMessageID = hello.id;
  store.messages.emplace(hello.id, std::move(hello));
  // A State made without resolved options, as unit tests make one, has no group.
  if (options.GroupChatID != options.ChatID) {
    // If the two ids were equal, this would be the private chat's own entry and the assignment
    // below would overwrite it.
    StoredChat& group = store.chats[options.GroupChatID];
    group = {.id = options.GroupChatID,
             .type = "supergroup",
             .title = options.GroupTitle,
             .permissions_json =
                 R"({"can_send_messages":true,"can_send_audios":true,"can_send_documents":true,)"
                 R"("can_send_photos":true,"can_send_videos":true,"can_send_video_notes":true,)"
                 R"("can_send_voice_notes":true,"can_send_polls":true,"can_send_other_messages":true,)"
                 R"("can_add_web_page_previews":true,"can_react_to_messages":true,"can_edit_tag":false,)"
                 R"("can_change_info":false,"can_invite_users":true,"can_pin_messages":false,)"
                 R"("can_manage_topics":false})",
             .is_forum = true};
    // Comes after the assignment above, which replaces the whole record, members included.
    // rights_json holds bare members without braces, whereas permissions_json is a complete
    // object.
    group.members[options.BotID] = {
        .user_id = options.BotID,
        .status = "administrator",
        .rights_json =
            R"("can_be_edited":false,"is_anonymous":false,"can_manage_chat":true,"can_delete_messages":true,)"
            R"("can_manage_video_chats":true,"can_restrict_members":true,"can_promote_members":true,)"
            R"("can_change_info":true,"can_invite_users":true,"can_post_stories":true,)"
            R"("can_edit_stories":true,"can_delete_stories":true,"can_pin_messages":true,)"
            R"("can_manage_topics":true)"};
    group.members[options.ChatID] = {.user_id = options.ChatID};
  }
  return s;
}

}  // namespace larkwire::standin::detail
