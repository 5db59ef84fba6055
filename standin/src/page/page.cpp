// The chat page's routes. What the page does as a chat's user goes in as the updates the
// service would send (a message, a callback query, a poll answer, a reaction, a member
// change) through the same pushUpdate the test API uses, so the bot sees exactly what a
// test pushing them would give it.
#include "page.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "../form.hpp"
#include "../http_core.hpp"
#include "../json_writer.hpp"
#include "../media.hpp"
#include "../methods.hpp"
#include "../store.hpp"
#include "../text.hpp"

namespace larkwire::standin::detail {

// The built-in files of the page (made by standin/cmake/embed_page.cmake).
struct PageAsset {
  const char* name;
  const char* type;
  // Not taken to end in a zero byte: serve() builds its string from this pointer together with
  // size.
  const unsigned char* bytes;
  std::size_t size;
};
// The extern is needed because a const at namespace scope is otherwise private to its own source
// file, and the table's definition could not be linked.
extern const PageAsset kPageAssets[];
extern const std::size_t kPageAssetCount;

namespace {

constexpr std::size_t kMaxKeptCalls = 300;                        // calls the side panel shows
constexpr std::size_t kMaxKeptValue = 4096;                       // bytes of one parameter or answer shown
constexpr std::size_t kMaxShownMessages = 300;                    // the latest messages of a chat on the page
// A stream waits inside its content provider for up to kHeartbeat and holds the thread that called
// it, so the number open at once is capped.
constexpr std::size_t kMaxStreams = 16;                           // event streams open at once
constexpr std::size_t kMaxStoredBytes = std::size_t{512} << 20;   // as the bot's own uploads
constexpr std::size_t kMaxPhotoBytes = std::size_t{10} << 20;     // as the service takes a photo
// Compared with the size of the body in bytes: 50 << 20 is 52428800, and a file of exactly that
// size still passes.
constexpr std::size_t kMaxDocumentBytes = std::size_t{50} << 20;  // and any other file
// The longest a stream stays silent. The write after it is what shows that a client has gone.
constexpr auto kHeartbeat = std::chrono::seconds(15);

// Only its own script and style, images from itself: a text shown by mistake as markup
// still could not run or load anything.
constexpr char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

// Folds the differences of all bytes into one value rather than stopping at the first, so the time
// taken does not tell how much of a guessed key was right. Only a difference in length returns
// early.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool isLoopback(std::string_view ip) { return ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127."); }

// Decodes the query as a form and returns the first field of that name. A query that does not
// parse and a name that is absent both give an empty string, so callers cannot tell them apart.
std::string queryValue(std::string_view query, std::string_view name) {
  ParsedForm fields;
  if (parseForm(query, fields)) {
    return "";
  }
  for (const auto& [key, value] : fields) {
    if (key == name) {
      return value;
    }
  }
  return "";
}

// The whole text must be one decimal number that fits: "42" gives 42, while "", "42x", "+42" and a
// value beyond 64 bits give 0. Callers read 0 as "none", as with an absent reply_to or thread.
std::int64_t toInteger(std::string_view text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc{} && end == text.data() + text.size() ? n : 0;
}

// The key in a form fit for a query string: the key's "+", "/" and "=" percent-encoded.
std::string queryEscaped(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == '+' || c == '/' || c == '=') {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      // The high four bits pick the first digit and the low four the second: "+" is 0x2B and comes
      // out as "%2B". Left bare, a "+" in a query would be decoded as a space and the key would no
      // longer match.
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string clipped(std::string_view text) {
  if (text.size() <= kMaxKeptValue) {
    return std::string(text);
  }
  std::size_t n = kMaxKeptValue;
  // text[n] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's first byte: a three-byte character starting at 4095 has a continuation byte
  // at 4096, so n becomes 4095 and the whole character goes. The ellipsis is added on top of the
  // limit.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
    --n;  // not inside a UTF-8 sequence
  }
  return std::string(text.substr(0, n)) + "…";
}

// `text` with every copy of the token, and of its secret part, replaced: a webhook URL or
// any other parameter may carry it, and the page never shows it.
std::string redacted(std::string text, std::string_view token) {
  const std::size_t colon = token.find(':');
  // The whole token goes first, so that "<id>:<secret>" becomes one "<token>". With the secret
  // part first, the id before the colon would stay behind. A token without a colon is merely
  // searched for twice.
  for (const std::string_view secret : {token, colon == std::string_view::npos ? token : token.substr(colon + 1)}) {
    // Short values would match ordinary text, and an empty one would match at every position, so
    // the loop below would never end.
    if (secret.size() < 8) {
      continue;
    }
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "<token>");
      // Steps over the seven characters of "<token>" just written, so the search goes on behind
      // the replacement.
      at += 7;
    }
  }
  return text;
}

std::string randomDigits(std::size_t n) {
  // The engine is shared by all callers and changes with each draw, so the lock is held for the
  // whole string. The result is text, not a number, and may start with a zero.
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += static_cast<char>('0' + engine() % 10);
  }
  return out;
}

void setPlain(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), "text/plain; charset=utf-8");
}

void setJSON(httplib::Response& res, const std::string& json) {
  res.status = 200;
  res.set_content(json, "application/json");
}

// A page user as the page offers them: the private chat's user and two more members.
struct PageUser {
  std::int64_t id;
  std::string first_name;
};

}  // namespace

// One line of the side panel: a call of the bot or an injected fault. The call's parameters and
// the answer are stored already redacted and clipped, so stateJSON() can write them as they are.
struct KeptCall {
  // Rises by one with each entry and is never reused, so an entry keeps its number after older
  // ones are dropped.
  std::uint64_t seq = 0;
  BotCall call;
  std::string answer;
};

// The state behind Page. Its own mutex guards what only the page knows, and state.mutex guards the
// store. No method here holds both at once, which rules out a deadlock between the two; keep it so
// when adding a step that needs both.
struct Page::Impl {
  Impl(Server& s, State& st) : server(s), state(st) {}

  Server& server;
  State& state;
  // Filled by Page's constructor and only read after that, which is why user() looks through it
  // without a lock.
  std::vector<PageUser> users;

  std::mutex mutex;  // guards everything below
  std::condition_variable cv;
  bool stopping = false;
  // Counts changes and starts at 1, because events() uses 0 for a stream that has been sent
  // nothing yet.
  std::uint64_t version = 1;
  std::size_t streams = 0;
  std::uint64_t next_seq = 1;
  std::deque<KeptCall> calls;                     // newest last
  // Each value has been parsed as a JSON object by noteCall() before it is stored, so stateJSON()
  // may write it raw.
  std::map<std::int64_t, std::string> keyboards;  // chat -> the ReplyKeyboardMarkup it shows
  std::map<std::int64_t, bool> one_time;          // chat -> its keyboard hides once used
  // (chat, message) -> user -> emoji the user reacted with
  std::map<std::pair<std::int64_t, std::int64_t>, std::map<std::int64_t, std::string>> reactions;
  std::map<std::int64_t, std::string> statuses;  // group member statuses the page changed

  // Tells the open streams that the state changed. It takes the mutex itself, which is not
  // recursive, so a caller must have released it. The notification comes after the unlock, so
  // woken streams need not wait for this thread.
  void bump() {
    {
      std::lock_guard lock(mutex);
      ++version;
    }
    cv.notify_all();
  }

  // Returns a pointer into users, or null for an id the page does not offer. It stays valid
  // because users no longer changes once the page is built.
  const PageUser* user(std::int64_t id) const {
    for (const PageUser& u : users) {
      if (u.id == id) {
        return &u;
      }
    }
    return nullptr;
  }

  // The methods below take the locks they need themselves, so they are called with neither mutex
  // held.
  std::string groupStatus(std::int64_t user_id);
  std::string stateJSON();
  void events(httplib::Response& res);
  void serveFile(httplib::Response& res, std::string_view query);
  void act(httplib::Response& res, std::string_view action, std::string_view query, const std::string& body);
  Result<std::string> send(simdjson::dom::element in);
  Result<std::string> press(simdjson::dom::element in);
  Result<std::string> vote(simdjson::dom::element in);
  Result<std::string> react(simdjson::dom::element in);
  Result<std::string> member(simdjson::dom::element in);
  Result<std::string> fault(simdjson::dom::element in);
  Result<std::string> upload(std::string_view query, const std::string& body);
  Error checkSender(std::int64_t chat, std::int64_t from);
  std::int64_t pushMessage(StoredMessage m);
};

namespace {

// A refusal the page's user can act on. act() sends its text back as a 400 answer.
Error refused(std::string text) { return Error(std::move(text), ErrorKind::Invalid); }

// A member that is absent, not an integer or too large for 64 bits gives 0. The actions rely on
// this: chat 0 or user 0 then fails checkSender(), and reply_to 0 means no reply.
std::int64_t memberInt(simdjson::dom::element in, const char* name) {
  std::int64_t v = 0;
  if (in[name].get(v) != simdjson::SUCCESS) {
    return 0;
  }
  return v;
}

// Only a JSON true counts: the string "true" and the number 1 both give false.
bool memberFlag(simdjson::dom::element in, const char* name) {
  bool v = false;
  return in[name].get(v) == simdjson::SUCCESS && v;
}

// Returns a copy, since the view points into the parser's own buffer. An absent member and one
// that is not a string look the same as an empty text.
std::string memberText(simdjson::dom::element in, const char* name) {
  std::string_view v;
  if (in[name].get(v) != simdjson::SUCCESS) {
    return "";
  }
  return std::string(v);
}

}  // namespace

// As the service keeps the group's members (it follows the member changes the page pushes,
// and whatever the bot did since); what the page last pushed for someone it does not list.
std::string Page::Impl::groupStatus(std::int64_t user_id) {
  for (const ChatMember& m : server.Members(state.options.GroupChatID)) {
    if (m.UserID == user_id) {
      return m.Status;
    }
  }
  std::lock_guard lock(mutex);
  const auto it = statuses.find(user_id);
  // Someone the service does not list and the page never changed has not joined yet, so the answer
  // is "left".
  return it != statuses.end() ? it->second : "left";
}

// The check shared by the actions that happen inside a chat. An empty Error means the user may act
// there. It calls groupStatus(), which locks the page's mutex, so the caller must not hold it.
Error Page::Impl::checkSender(std::int64_t chat, std::int64_t from) {
  if (!state.hasChat(chat)) {
    return refused("no such chat");
  }
  if (user(from) == nullptr) {
    return refused("no such user");
  }
  // A private chat has the same id as its user, so ChatID serves here both as the chat and as the
  // one person allowed in it.
  if (chat == state.options.ChatID && from != state.options.ChatID) {
    return refused("only the chat's user writes in the private chat");
  }
  if (chat == state.options.GroupChatID) {
    const std::string status = groupStatus(from);
    if (status == "left" || status == "kicked") {
      return refused("join the group first");
    }
  }
  return {};
}

// Stores nothing itself: writes the message as the service would and pushes it, so the
// service keeps it from the update exactly as it keeps a test's pushed message.
std::int64_t Page::Impl::pushMessage(StoredMessage m) {
  std::string json;
  {
    std::lock_guard lock(state.mutex);
    m.id = state.store.next_message_id++;  // taken now, so no message of the bot gets it
    m.date = unixNow();
    JsonWriter w;
    w.beginObject().key("message");
    writeMessage(w, state.options, state.store, m);
    json = w.endObject().take();
  }
  // The store's lock ended with the block above, so it is not held while the update is queued.
  // bump() follows only on success, when there is something new to show.
  if (pushUpdate(state, json) < 0) {
    return -1;
  }
  bump();
  return m.id;
}

// Checks sender, text, reply target and topic before anything is pushed, so the bot never sees a
// refused message. The length is counted in UTF-16 units: an emoji outside the basic plane counts
// as 2, so 2048 of them fill the limit of 4096.
Result<std::string> Page::Impl::send(simdjson::dom::element in) {
  const std::int64_t chat = memberInt(in, "chat");
  const std::int64_t from = memberInt(in, "from");
  if (Error err = checkSender(chat, from)) {
    return {"", err};
  }
  const std::string text = memberText(in, "text");
  if (text.empty() || !isValidUTF8(text) || utf16Length(text) > 4096) {
    return {"", refused("the text must be 1 to 4096 characters of UTF-8")};
  }
  auto [formatted, format_err] = formatText(text, "");
  if (format_err) {
    return {"", format_err};
  }
  StoredMessage m{.chat_id = chat, .from_bot = false, .from_user = from};
  m.text = formatted.text;
  // entities_json stays empty for text without entities rather than holding an empty array.
  if (!formatted.entities.empty()) {
    JsonWriter w;
    writeEntities(w, formatted.entities);
    m.entities_json = w.take();
  }
  m.reply_to = memberInt(in, "reply_to");
  // Topics exist only in the group, so a thread number sent for the private chat is dropped rather
  // than refused.
  m.thread_id = chat == state.options.GroupChatID ? memberInt(in, "thread") : 0;
  {
    std::lock_guard lock(state.mutex);
    if (m.reply_to != 0 && state.store.message(chat, m.reply_to) == nullptr) {
      return {"", refused("the message to reply to is gone")};
    }
    // A thread of 0 means no topic and skips the check. Any other number must name a topic that
    // exists and is open.
    if (m.thread_id != 0) {
      const StoredChat& group = state.store.chats[chat];
      const auto topic = group.topics.find(m.thread_id);
      if (topic == group.topics.end() || topic->second.closed) {
        return {"", refused("no such open topic")};
      }
    }
  }
  // The text came from a button of the reply keyboard, and a one-time keyboard hides once used.
  // pushMessage() then tells the streams, so no bump is needed here.
  if (memberFlag(in, "via_keyboard")) {
    std::lock_guard lock(mutex);
    if (one_time[chat]) {
      keyboards.erase(chat);
    }
  }
  const std::int64_t id = pushMessage(std::move(m));
  if (id < 0) {
    return {"", refused("the update queue is full")};
  }
  return {"{\"message_id\":" + std::to_string(id) + "}", {}};
}

// Works from the message as the service shows it now, not from what the page last drew, so a
// button the bot has since edited away is refused.
Result<std::string> Page::Impl::press(simdjson::dom::element in) {
  const std::int64_t chat = memberInt(in, "chat");
  const std::int64_t from = memberInt(in, "from");
  const std::int64_t message_id = memberInt(in, "message_id");
  const std::string data = memberText(in, "data");
  if (Error err = checkSender(chat, from)) {
    return {"", err};
  }
  std::string message_json;
  for (const SentMessage& m : server.Messages(chat)) {
    if (m.MessageID == message_id) {
      message_json = m.JSON;
    }
  }
  if (message_json.empty()) {
    return {"", refused("the message is gone")};
  }
  // Only a button the message still shows can be pressed.
  simdjson::dom::parser parser;
  simdjson::dom::array rows;
  bool found = false;
  // Errors pass along the chain of lookups: a message without reply_markup or without
  // inline_keyboard ends here as a failed get, and found stays false.
  if (parser.parse(message_json)["reply_markup"]["inline_keyboard"].get(rows) == simdjson::SUCCESS) {
    for (simdjson::dom::element row : rows) {
      simdjson::dom::array buttons;
      if (row.get(buttons) != simdjson::SUCCESS) {
        continue;
      }
      for (simdjson::dom::element b : buttons) {
        std::string_view d;
        // A button without callback_data, such as one that opens a link, fails the get. It
        // therefore cannot match even when the request carried no data and data is empty.
        found = found || (b["callback_data"].get(d) == simdjson::SUCCESS && d == data);
      }
    }
  }
  if (!found) {
    return {"", refused("the message shows no such button")};
  }
  // The id goes to the bot in the update and back to the page in the answer, and stateJSON() lists
  // the bot's answers under the same id. This is how an answer finds its press.
  const std::string query_id = randomDigits(19);
  std::string update;
  {
    std::lock_guard lock(state.mutex);
    JsonWriter w;
    w.beginObject().key("callback_query").beginObject().key("id").string(query_id).key("from");
    writeUser(w, state.options, state.store, from);
    // The message is already JSON and goes in raw. chat_instance is worked out from the chat's id,
    // so it is the same for every press in one chat: chat 5 gives "38".
    w.key("message").raw(message_json).key("chat_instance").string(std::to_string(chat * 7 + 3));
    w.key("data").string(data).endObject().endObject();
    update = w.take();
  }
  if (pushUpdate(state, update) < 0) {
    return {"", refused("the update queue is full")};
  }
  bump();
  JsonWriter out;
  out.beginObject().key("query_id").string(query_id).endObject();
  return {out.take(), {}};
}

Result<std::string> Page::Impl::vote(simdjson::dom::element in) {
  const std::int64_t chat = memberInt(in, "chat");
  const std::int64_t from = memberInt(in, "from");
  const std::int64_t message_id = memberInt(in, "message_id");
  if (Error err = checkSender(chat, from)) {
    return {"", err};
  }
  // Copied out under the lock, because the poll may change or go away once the lock is released.
  // The option indexes are checked against this count further down.
  std::string poll_id;
  std::size_t option_count = 0;
  {
    std::lock_guard lock(state.mutex);
    const StoredMessage* m = state.store.message(chat, message_id);
    // A message that is gone takes the same path as one without a poll: both end up at end() and
    // are refused below.
    const auto poll = m != nullptr ? state.store.polls.find(m->poll_id) : state.store.polls.end();
    if (poll == state.store.polls.end() || poll->second.closed) {
      return {"", refused("no open poll in that message")};
    }
    poll_id = poll->second.id;
    option_count = poll->second.options.size();
  }
  simdjson::dom::array options;
  if (in["options"].get(options) != simdjson::SUCCESS) {
    return {"", refused("options must be an array")};
  }
  JsonWriter w;
  w.beginObject().key("poll_answer").beginObject().key("poll_id").string(poll_id).key("user");
  {
    std::lock_guard lock(state.mutex);
    writeUser(w, state.options, state.store, from);
  }
  w.key("option_ids").beginArray();
  // The indexes are checked while the update is being written. A bad one returns at once and the
  // half-written JSON is dropped unsent. With three options, 0 to 2 pass and 3 is refused. An
  // empty array passes and stands for a vote taken back.
  for (simdjson::dom::element o : options) {
    std::int64_t i = -1;
    if (o.get(i) != simdjson::SUCCESS || i < 0 || static_cast<std::size_t>(i) >= option_count) {
      return {"", refused("no such option")};
    }
    w.integer(i);
  }
  w.endArray().endObject().endObject();
  if (pushUpdate(state, w.text()) < 0) {
    return {"", refused("the update queue is full")};
  }
  bump();
  return {"{}", {}};
}

// Sets, changes or removes one user's reaction to a message. An empty emoji passes the check below
// and means removal. The update carries both the old and the new reaction, so the page has to
// remember what each user chose.
Result<std::string> Page::Impl::react(simdjson::dom::element in) {
  const std::int64_t chat = memberInt(in, "chat");
  const std::int64_t from = memberInt(in, "from");
  const std::int64_t message_id = memberInt(in, "message_id");
  const std::string emoji = memberText(in, "emoji");
  if (Error err = checkSender(chat, from)) {
    return {"", err};
  }
  if (emoji.size() > 32 || !isValidUTF8(emoji)) {
    return {"", refused("a reaction is one emoji")};
  }
  std::string old_emoji;
  {
    std::lock_guard lock(mutex);
    auto& mine = reactions[{chat, message_id}];
    old_emoji = mine[from];
  }
  JsonWriter w;
  {
    std::lock_guard lock(state.mutex);
    if (state.store.message(chat, message_id) == nullptr) {
      return {"", refused("the message is gone")};
    }
    w.beginObject().key("message_reaction").beginObject().key("chat");
    writeChat(w, state.options, state.store, chat);
    w.key("message_id").integer(message_id).key("user");
    writeUser(w, state.options, state.store, from);
    w.key("date").integer(unixNow());
  }
  // Writes a reaction as the list the update needs: no emoji gives an empty array, otherwise an
  // array with one entry. Taking back a thumbs-up thus sends the thumb as old_reaction and [] as
  // new_reaction.
  auto reaction = [&](const std::string& e) {
    w.beginArray();
    if (!e.empty()) {
      w.beginObject().key("type").string("emoji").key("emoji").string(e).endObject();
    }
    w.endArray();
  };
  w.key("old_reaction");
  reaction(old_emoji);
  w.key("new_reaction");
  reaction(emoji);
  w.endObject().endObject();
  if (pushUpdate(state, w.text()) < 0) {
    return {"", refused("the update queue is full")};
  }
  {
    // Recorded only after the update was accepted. Were it stored earlier, a refused push would
    // leave a reaction the bot never heard of, and the next update would name it as the old one.
    std::lock_guard lock(mutex);
    auto& mine = reactions[{chat, message_id}];
    if (emoji.empty()) {
      mine.erase(from);
    } else {
      mine[from] = emoji;
    }
  }
  bump();
  return {"{}", {}};
}

// Sends two updates in a fixed order: first the status change, then the service message the group
// shows. The status is read before any lock is taken, since groupStatus() takes its own.
Result<std::string> Page::Impl::member(simdjson::dom::element in) {
  const std::int64_t from = memberInt(in, "from");
  const bool join = memberFlag(in, "join");
  const std::int64_t group = state.options.GroupChatID;
  if (user(from) == nullptr) {
    return {"", refused("no such user")};
  }
  const std::string old_status = groupStatus(from);
  const bool inside = old_status != "left" && old_status != "kicked";
  // Refuses a change that changes nothing. A user who is "left" and wants to join has inside false
  // and join true, so the two differ and the request goes on.
  if (inside == join) {
    return {"", refused(join ? "already in the group" : "not in the group")};
  }
  // Only a join can get this far with "kicked", because leaving was already refused above as not
  // being in the group.
  if (old_status == "kicked") {
    return {"", refused("banned from the group")};
  }
  if (old_status == "creator") {
    return {"", refused("the group's creator stays")};
  }
  const std::string new_status = join ? "member" : "left";
  JsonWriter w;
  {
    std::lock_guard lock(state.mutex);
    w.beginObject().key("chat_member").beginObject().key("chat");
    writeChat(w, state.options, state.store, group);
    w.key("from");
    writeUser(w, state.options, state.store, from);
    w.key("date").integer(unixNow());
    for (const auto& [name, status] : {std::pair{"old_chat_member", old_status}, {"new_chat_member", new_status}}) {
      // Only the status and the user are written for each side, so a restricted member is reported
      // as a plain one.
      w.key(name).beginObject().key("status").string(status == "restricted" ? "member" : status).key("user");
      writeUser(w, state.options, state.store, from);
      w.endObject();
    }
    w.endObject().endObject();
  }
  if (pushUpdate(state, w.text()) < 0) {
    return {"", refused("the update queue is full")};
  }
  {
    std::lock_guard lock(mutex);
    statuses[from] = new_status;
  }
  // The service message the group shows, from the member who joined or left.
  StoredMessage m{.chat_id = group, .from_bot = false, .from_user = from};
  {
    std::lock_guard lock(state.mutex);
    JsonWriter u;
    writeUser(u, state.options, state.store, from);
    // A piece of the message object rather than an object of its own. Joining names its users in
    // an array, while leaving names a single user.
    m.content_json = join ? "\"new_chat_members\":[" + u.text() + "]" : "\"left_chat_member\":" + u.text();
  }
  if (pushMessage(std::move(m)) < 0) {
    return {"", refused("the update queue is full")};
  }
  return {"{}", {}};
}

// Turns the panel's form into a Fault for the server. Numbers out of range are brought into range,
// while an unknown kind is refused.
Result<std::string> Page::Impl::fault(simdjson::dom::element in) {
  Fault f{.Method = memberText(in, "method")};
  const std::string kind = memberText(in, "kind");
  const std::int64_t status = memberInt(in, "status");
  const std::int64_t count = memberInt(in, "count");
  const std::int64_t delay = memberInt(in, "delay_ms");
  // A count that is missing, zero, negative or above 1000 becomes 1, so a mistyped number affects
  // a single call.
  f.Count = count > 0 && count <= 1000 ? static_cast<int>(count) : 1;
  // Held between 0 and one minute: 90000 becomes 60000 and -5 becomes 0. The delay goes with every
  // kind, not just with "delay".
  f.Delay = std::chrono::milliseconds(std::clamp<std::int64_t>(delay, 0, 60'000));
  if (kind == "status") {
    f.Send = faults::Answer{.Status = static_cast<int>(status)};
  } else if (kind == "cut_body") {
    f.Send = faults::CutBody{};
  } else if (kind == "drop_connection") {
    f.Send = faults::DropConnection{};
  } else if (kind == "not_json") {
    f.Send = faults::NotJSON{};
  } else if (kind == "delay") {
    // The server still gives its own answer here, so the delay set above is the whole fault.
    f.Send = faults::OwnAnswer{};
  } else {
    return {"", refused("unknown fault kind")};
  }
  if (Error err = server.InjectFault(std::move(f))) {
    return {"", err};
  }
  return {"{}", {}};
}

// The request body is the file itself, so everything else about the message comes in the query.
// The chat and the sender are checked first, before the bytes are copied into a file record.
Result<std::string> Page::Impl::upload(std::string_view query, const std::string& body) {
  const std::int64_t chat = toInteger(queryValue(query, "chat"));
  const std::int64_t from = toInteger(queryValue(query, "from"));
  if (Error err = checkSender(chat, from)) {
    return {"", err};
  }
  const bool photo = queryValue(query, "kind") == "photo";
  const std::string caption = queryValue(query, "caption");
  std::string name = queryValue(query, "name");
  // A name that is missing, too long, not UTF-8, or that has a path separator or control character
  // is replaced, not refused: a document sent as "a/b.txt" is stored as "file".
  if (name.empty() || name.size() > 255 || !isValidUTF8(name) || name.find_first_of("/\\") != std::string::npos ||
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    name = photo ? "photo.jpg" : "file";
  }
  if (body.empty()) {
    return {"", refused("the file is empty")};
  }
  if (!isValidUTF8(caption) || utf16Length(caption) > 1024) {
    return {"", refused("the caption must be at most 1024 characters of UTF-8")};
  }
  // The bytes are shared and constant, so serveFile() can keep hold of them after it has let go of
  // the store's lock.
  StoredFile f{.kind = photo ? FileKind::Photo : FileKind::Document,
               .bytes = std::make_shared<const std::string>(body)};
  if (photo) {
    if (!isImage(body) || body.size() > kMaxPhotoBytes) {
      return {"", refused("a photo must be a JPEG, PNG, GIF or WebP image of at most 10 MB")};
    }
    // An image whose size cannot be read is still accepted, with the default dimensions.
    const Dimensions d = imageDimensions(body).value_or(Dimensions{});
    f.width = d.width;
    f.height = d.height;
  } else {
    if (body.size() > kMaxDocumentBytes) {
      return {"", refused("a document must be at most 50 MB")};
    }
    // The type comes from the bytes, not from the name the page sent. Bytes that match no known
    // type get the general binary type.
    const std::string_view sniffed = sniffMimeType(body);
    f.mime_type = sniffed.empty() ? "application/octet-stream" : std::string(sniffed);
    f.file_name = name;
  }
  StoredMessage m{.chat_id = chat, .from_bot = false, .from_user = from};
  m.reply_to = toInteger(queryValue(query, "reply_to"));
  m.thread_id = chat == state.options.GroupChatID ? toInteger(queryValue(query, "thread")) : 0;
  m.caption = caption;
  m.takes_caption = true;
  {
    std::lock_guard lock(state.mutex);
    Store& store = state.store;
    if (m.reply_to != 0 && store.message(chat, m.reply_to) == nullptr) {
      return {"", refused("the message to reply to is gone")};
    }
    // The check and the addition below happen under one lock, so two uploads at the same time
    // cannot both claim the last free room.
    if (store.file_bytes + body.size() > kMaxStoredBytes) {
      return {"", refused("the stand-in's file store is full")};
    }
    f.file_id = newFileID(store, f.kind);
    f.unique_id = newUniqueID();
    store.file_bytes += body.size();
    JsonWriter w;
    // The record has to be written before f is moved into the store, since the move leaves its
    // strings unspecified.
    writeFileRecord(w, f);
    m.content_json = std::string(photo ? "\"photo\":" : "\"document\":") + w.text();
    store.files.emplace(f.file_id, std::move(f));
  }
  const std::int64_t id = pushMessage(std::move(m));
  if (id < 0) {
    return {"", refused("the update queue is full")};
  }
  return {"{\"message_id\":" + std::to_string(id) + "}", {}};
}

// Picks the action by name and turns its Result into an answer: a value goes out as 200, a refusal
// as 400 with its text in a JSON "error". A body that is not a JSON object and an unknown action
// are answered in plain text instead.
void Page::Impl::act(httplib::Response& res, std::string_view action, std::string_view query, const std::string& body) {
  Result<std::string> result;
  // Comes before the JSON parsing because an upload's body is the raw file.
  if (action == "upload") {
    result = upload(query, body);
  } else if (action == "clear-faults") {
    server.ClearFaults();
    result = {"{}", {}};
  } else {
    // The parser owns the memory that "in" points into, so it must outlive the call to the action.
    simdjson::dom::parser parser;
    simdjson::dom::element in;
    if (parser.parse(body).get(in) != simdjson::SUCCESS || !in.is_object()) {
      setPlain(res, 400, "the body must be a JSON object");
      return;
    }
    if (action == "send") {
      result = send(in);
    } else if (action == "press") {
      result = press(in);
    } else if (action == "vote") {
      result = vote(in);
    } else if (action == "react") {
      result = react(in);
    } else if (action == "member") {
      result = member(in);
    } else if (action == "fault") {
      result = fault(in);
    } else {
      setPlain(res, 404, "Not Found");
      return;
    }
  }
  if (result.error) {
    JsonWriter w;
    w.beginObject().key("error").string(result.error.message()).endObject();
    res.status = 400;
    res.set_content(w.take(), "application/json");
    return;
  }
  setJSON(res, result.value);
}

// Builds the whole page state as one JSON object. It takes each lock for a short part at a time,
// so the result is not a single snapshot, and a change made meanwhile may show in one part and not
// in another.
std::string Page::Impl::stateJSON() {
  const Options& o = state.options;
  JsonWriter w;
  std::uint64_t v = 0;
  {
    std::lock_guard lock(mutex);
    // Read before the rest. If something changes while the state is being built, the answer
    // carries the older number and the stream still announces a newer one. Read last, it could
    // label old data as current, and the change would go unseen.
    v = version;
  }
  w.beginObject().key("version").integer(static_cast<std::int64_t>(v));
  w.key("bot").beginObject().key("id").integer(o.BotID).key("first_name").string(o.BotFirstName);
  w.key("username").string(o.BotUserName).endObject();
  w.key("users").beginArray();
  for (const PageUser& u : users) {
    w.beginObject().key("id").integer(u.id).key("first_name").string(u.first_name);
    w.key("group_status").string(groupStatus(u.id)).endObject();
  }
  w.endArray();
  // The topics are copied out, because the loop that writes them runs after the store's lock is
  // released.
  std::vector<std::pair<std::int64_t, std::string>> topics;
  std::string group_title = o.GroupTitle;
  {
    std::lock_guard lock(state.mutex);
    const StoredChat& group = state.store.chats[o.GroupChatID];
    group_title = group.title.empty() ? o.GroupTitle : group.title;
    for (const auto& [id, topic] : group.topics) {
      topics.emplace_back(id, topic.closed ? topic.name + " (closed)" : topic.name);
    }
  }
  w.key("chats").beginArray();
  for (const std::int64_t chat : {o.ChatID, o.GroupChatID}) {
    w.beginObject().key("id").integer(chat);
    w.key("type").string(chat == o.ChatID ? "private" : "supergroup");
    w.key("title").string(chat == o.ChatID ? o.ChatFirstName : group_title);
    if (chat == o.GroupChatID) {
      w.key("topics").beginArray();
      for (const auto& [id, name] : topics) {
        w.beginObject().key("id").integer(id).key("name").string(name).endObject();
      }
      w.endArray();
    }
    std::vector<SentMessage> messages = server.Messages(chat);
    // Skips the oldest messages when there are too many: with 450 of them, first is 150 and the
    // latest 300 are written.
    const std::size_t first = messages.size() > kMaxShownMessages ? messages.size() - kMaxShownMessages : 0;
    // Taken after server.Messages() has returned and held to the end of this round of the loop, as
    // both the keyboard and the users' reactions are read under it.
    std::lock_guard lock(mutex);
    w.key("keyboard");
    if (const auto k = keyboards.find(chat); k != keyboards.end()) {
      w.raw(k->second);
    } else {
      w.raw("null");
    }
    w.key("messages").beginArray();
    for (std::size_t i = first; i < messages.size(); ++i) {
      const SentMessage& m = messages[i];
      w.beginObject().key("from_bot").boolean(m.FromBot).key("edited").boolean(m.Edited);
      // An empty string written raw would leave the key without a value and break the JSON, so it
      // becomes an empty array.
      w.key("bot_reactions").raw(m.ReactionsJSON.empty() ? "[]" : m.ReactionsJSON);
      w.key("user_reactions").beginArray();
      if (const auto r = reactions.find({chat, m.MessageID}); r != reactions.end()) {
        for (const auto& [user_id, emoji] : r->second) {
          w.beginObject().key("user").integer(user_id).key("emoji").string(emoji).endObject();
        }
      }
      w.endArray().key("message").raw(m.JSON).endObject();
    }
    w.endArray().endObject();
  }
  w.endArray();
  w.key("answers").beginArray();
  for (const QueryAnswer& a : server.Answers()) {
    if (a.Kind != "callback_query") {
      continue;
    }
    w.beginObject().key("query_id").string(a.QueryID).key("text").string(a.Text).key("url").string(a.URL);
    w.key("show_alert").boolean(a.ShowAlert).endObject();
  }
  w.endArray();
  const WebhookInfo hook = server.Webhook();
  // The bot may have put its token into the URL's path, so the token is cut out here. For the
  // secret token, only whether one is set is told.
  const std::string url = redacted(hook.URL, o.Token);
  w.key("webhook").beginObject().key("set").boolean(hook.Set).key("url").string(url);
  w.key("max_connections").integer(hook.MaxConnections).key("has_certificate").boolean(hook.HasCertificate);
  w.key("has_secret_token").boolean(!hook.SecretToken.empty());
  w.key("last_error_message").string(hook.LastErrorMessage);
  w.key("pending_update_count").integer(static_cast<std::int64_t>(server.PendingUpdateIDs().size())).endObject();
  w.key("calls").beginArray();
  {
    std::lock_guard lock(mutex);
    // The deque holds the newest call last, and walking it backwards puts the newest first.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      const BotCall& c = it->call;
      w.beginObject().key("seq").integer(static_cast<std::int64_t>(it->seq)).key("method").string(c.Method);
      w.key("params").beginArray();
      for (const auto& [name, value] : c.Params) {
        w.beginArray().string(name).string(value).endArray();
      }
      w.endArray().key("files").beginArray();
      for (const CallFile& f : c.Files) {
        w.beginObject().key("field").string(f.Field).key("file_name").string(f.FileName);
        w.key("content_type").string(f.ContentType).key("size").integer(static_cast<std::int64_t>(f.Size));
        w.endObject();
      }
      // Written as a string even when the answer is JSON, because a clipped answer may no longer
      // parse.
      w.endArray().key("status").integer(c.Status).key("answer").string(it->answer).endObject();
    }
  }
  w.endArray();
  return w.endObject().take();
}

// Opens a server-sent event stream that announces version numbers only; the state itself is
// fetched separately. Each round of the provider waits for a change, the heartbeat or the stop,
// and then writes one event or comment. Several changes between two rounds become one event with
// the latest number.
void Page::Impl::events(httplib::Response& res) {
  {
    std::lock_guard lock(mutex);
    if (stopping || streams >= kMaxStreams) {
      setPlain(res, 503, "too many event streams");
      return;
    }
    // Counted before the stream starts, so that requests arriving together cannot pass the cap.
    // The callback that runs when the stream ends takes it off again.
    ++streams;
  }
  // Asks an nginx proxy on the way not to hold events back in its buffer.
  res.set_header("X-Accel-Buffering", "no");
  // The version this client was last told. It is shared because the provider is stored as a
  // copyable function, and it must keep its value from one round to the next.
  auto last = std::make_shared<std::uint64_t>(0);
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, last](std::size_t /*offset*/, httplib::DataSink& sink) {
        std::string event;
        {
          std::unique_lock lock(mutex);
          // A new stream skips the wait and is told the current version at once.
          if (*last != 0) {
            // The condition is checked again after each wake-up, so a stray one sends nothing.
            // When the time runs out with no change, the comment line below is sent.
            cv.wait_for(lock, kHeartbeat, [&] { return stopping || version != *last; });
          }
          if (stopping) {
            sink.done();
            return true;
          }
          if (version != *last) {
            // Only the first event carries "retry", which tells the browser to reconnect 1000 ms
            // after a lost connection. The blank line at the end completes the event, without
            // which the browser would not deliver it.
            event = (*last == 0 ? "retry: 1000\n" : "") + std::string("event: state\ndata: {\"version\":") +
                    std::to_string(version) + "}\n\n";
            *last = version;
          } else {
            // A line that starts with a colon is a comment in this format, and the browser's event
            // source ignores it.
            event = ": still here\n\n";  // finds a client that went away
          }
        }
        // The page's lock has been released by now, so a slow client cannot hold up bump() or the
        // other streams. Flushing at once keeps a short event from waiting in a buffer, and a
        // false result ends the stream.
        Connection* conn = Connection::current();
        return sink.write(event.data(), event.size()) && conn != nullptr && conn->flushNow();
      },
      [this](bool /*success*/) {
        std::lock_guard lock(mutex);
        --streams;
      });
}

// Gives the page a stored file by its id. An unknown id and a record without bytes are answered
// alike with 404.
void Page::Impl::serveFile(httplib::Response& res, std::string_view query) {
  const std::string id = queryValue(query, "id");
  std::shared_ptr<const std::string> bytes;
  std::string type;
  {
    std::lock_guard lock(state.mutex);
    const auto it = state.store.files.find(id);
    if (it == state.store.files.end() || !it->second.bytes) {
      setPlain(res, 404, "Not Found");
      return;
    }
    // Copies the pointer, not the bytes. This keeps them alive after the unlock, so the store is
    // not blocked while the answer is filled.
    bytes = it->second.bytes;
    type = std::string(sniffMimeType(*bytes));
  }
  // Images show inline; anything else is offered as a download, never read as a page.
  if (!isImage(*bytes)) {
    type = "application/octet-stream";
    res.set_header("Content-Disposition", "attachment");
  }
  res.status = 200;
  res.set_content(*bytes, type);
}

Page::Page(Server& server, State& state) : impl_(std::make_unique<Impl>(server, state)) {
  const Options& o = state.options;
  // The private chat's id is also its user's id, so the first page user is the chat's own user.
  impl_->users.push_back({o.ChatID, o.ChatFirstName});
  // Two more people who can join the group; ids clear of the chat's user and the bot.
  std::int64_t next = 700000001;
  for (const char* name : {"Ann", "Bob"}) {
    // If the chat's user were 700000001, Ann would get 700000002 and Bob 700000003. The counter
    // also moves on after each person, so the two never share an id.
    while (next == o.ChatID || next == o.BotID) {
      ++next;
    }
    impl_->users.push_back({next++, name});
  }
  std::lock_guard lock(state.mutex);
  for (const PageUser& u : impl_->users) {
    // try_emplace leaves a user the store already has as it is.
    state.store.users.try_emplace(u.id, StoredUser{.id = u.id, .first_name = u.first_name});
  }
}

// Defined here because destroying the unique_ptr needs the complete Impl. The stream callbacks
// hold a bare pointer to that Impl, so the streams must have ended before the page goes away;
// stop() is what ends them.
Page::~Page() = default;

// The slash matters: "/page" and "/page/state" belong to the page, "/pages" does not.
bool Page::owns(std::string_view path) { return path == "/page" || path.starts_with("/page/"); }

// The entry point for every path that owns() accepts. It sets the headers first, so refusals carry
// them too, then checks address and key, and only then chooses between an action, the stream, the
// state, a file and a built-in asset.
void Page::serve(const httplib::Request& req, httplib::Response& res, std::string_view path, std::string_view query,
                 const std::string& body) {
  res.set_header("Content-Security-Policy", kPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cache-Control", "no-store");
  Connection* conn = Connection::current();
  std::string ip;
  int port = 0;
  if (conn != nullptr) {
    conn->get_remote_ip_and_port(ip, port);
  }
  const std::string& key = impl_->state.options.ControlKey;
  const std::string* header = conn != nullptr ? findHeader(conn->headers(), "X-Standin-Key") : nullptr;
  // A key in the header decides alone: if it is wrong, a right key in the query does not help. The
  // query form is there for what a browser fetches without custom headers, such as scripts, images
  // and the event stream.
  const bool keyed = header != nullptr ? sameKey(*header, key) : sameKey(queryValue(query, "key"), key);
  // The request must come over a known connection from this machine and carry the key. All three
  // failures get the same answer, which does not tell which one it was.
  if (conn == nullptr || !isLoopback(ip) || !keyed) {
    setPlain(res, 403, "Forbidden");
    return;
  }
  // "/page" has five characters, so the bound keeps substr() from throwing and gives an empty
  // name, as "/page/" does. "/page/state" gives "state".
  std::string_view name = path.substr(std::min<std::size_t>(path.size(), 6));  // after "/page/"
  if (req.method == "POST") {
    // Actions carry the key in a header only: a form from another site cannot set one.
    if (header == nullptr || !name.starts_with("act/")) {
      setPlain(res, header == nullptr ? 403 : 404, header == nullptr ? "Forbidden" : "Not Found");
      return;
    }
    // Drops "act/", so "act/send" calls the action "send".
    impl_->act(res, name.substr(4), query, body);
    return;
  }
  if (name == "events") {
    impl_->events(res);
    return;
  }
  if (name == "state") {
    setJSON(res, impl_->stateJSON());
    return;
  }
  if (name == "file") {
    impl_->serveFile(res, query);
    return;
  }
  if (name.empty()) {
    name = "index.html";
  }
  for (std::size_t i = 0; i < kPageAssetCount; ++i) {
    const PageAsset& a = kPageAssets[i];
    // Names are compared whole against the built-in table and nothing is read from disk, so a path
    // with ".." simply finds no match.
    if (name != a.name) {
      continue;
    }
    std::string text(reinterpret_cast<const char*>(a.bytes), a.size);
    if (name == "index.html") {
      // The assets are asked for with the key too; it holds no character HTML would read.
      const std::string escaped = queryEscaped(key);
      for (std::size_t at = text.find("{{KEY}}"); at != std::string::npos; at = text.find("{{KEY}}", at)) {
        text.replace(at, 7, escaped);
        // Continues behind the inserted key, so the text just put in is not searched again.
        at += escaped.size();
      }
    }
    res.status = 200;
    res.set_content(text, a.type);
    return;
  }
  setPlain(res, 404, "Not Found");
}

// Keeps a finished call for the side panel and follows the reply keyboard it may have set.
// Everything is prepared on local copies first, and the lock is taken only to store them.
void Page::noteCall(const BotCall& call, std::string_view answer_body) {
  KeptCall kept{.call = BotCall{.Method = call.Method, .Files = call.Files, .Status = call.Status}};
  const std::string& token = impl_->state.options.Token;
  for (const auto& [name, value] : call.Params) {
    // Redacted before it is clipped. The other way round, a token lying across the cut would lose
    // its end, no longer match, and stay partly readable.
    kept.call.Params.emplace_back(name, name == "secret_token" ? "<secret>" : clipped(redacted(value, token)));
  }
  kept.answer = clipped(redacted(std::string(answer_body), token));
  // A reply keyboard the bot set or removed, as the chat now shows it.
  std::optional<std::pair<std::int64_t, std::string>> keyboard;
  bool removed = false;
  bool one_time = false;
  const std::string markup = call.Param("reply_markup");
  // A chat given by name instead of number becomes 0 and leaves the keyboards alone.
  const std::int64_t chat = toInteger(call.Param("chat_id"));
  // Only an accepted call changes what the chat shows, so a keyboard in a failed call is ignored.
  if (call.Status == 200 && !markup.empty() && chat != 0) {
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(markup).get(object) == simdjson::SUCCESS) {
      // An inline keyboard uses the key "inline_keyboard" and matches neither branch, so the reply
      // keyboard of the chat stays as it was.
      if (simdjson::dom::element rows; object["keyboard"].get(rows) == simdjson::SUCCESS) {
        // Takes the full markup rather than the clipped copy kept for the panel, since stateJSON()
        // writes it raw and it has to stay valid JSON.
        keyboard.emplace(chat, markup);
        one_time = object["one_time_keyboard"].get(one_time) == simdjson::SUCCESS && one_time;
      } else if (bool remove = false; object["remove_keyboard"].get(remove) == simdjson::SUCCESS && remove) {
        removed = true;
      }
    }
  }
  {
    std::lock_guard lock(impl_->mutex);
    // The number is given and the entry added under one lock, so the numbers in the deque always
    // rise.
    kept.seq = impl_->next_seq++;
    impl_->calls.push_back(std::move(kept));
    while (impl_->calls.size() > kMaxKeptCalls) {
      impl_->calls.pop_front();
    }
    if (keyboard) {
      impl_->keyboards[keyboard->first] = keyboard->second;
      impl_->one_time[keyboard->first] = one_time;
    } else if (removed) {
      impl_->keyboards.erase(chat);
    }
  }
  impl_->bump();
}

// Keeps an injected fault as an entry among the calls, with a short description in place of the
// answer. It shares the numbering and the limit with noteCall(), so faults and calls appear in the
// order they were noted.
void Page::noteFault(std::string_view method, const faults::Send& send) {
  KeptCall kept{.call = BotCall{.Method = std::string(method)}};
  if (const auto* answer = std::get_if<faults::Answer>(&send)) {
    // A status of 0 means the fault named none, and the entry then shows 200.
    kept.call.Status = answer->Status != 0 ? answer->Status : 200;
    kept.answer =
        "fault: answered " + std::to_string(kept.call.Status) + (answer->Body.empty() ? "" : " with its body");
  } else if (const auto* empty = std::get_if<faults::EmptyBody>(&send)) {
    kept.call.Status = empty->Status != 0 ? empty->Status : 200;
    kept.answer = "fault: an empty body";
  } else if (std::holds_alternative<faults::CutBody>(send)) {
    kept.answer = "fault: the body cut short";
  } else if (std::holds_alternative<faults::DropConnection>(send)) {
    kept.answer = "fault: the connection dropped";
  } else if (std::holds_alternative<faults::NotJSON>(send)) {
    kept.answer = "fault: an HTML page";
  } else if (std::holds_alternative<faults::DropAfterHeaders>(send)) {
    kept.answer = "fault: the headers only";
  } else if (std::holds_alternative<faults::LargeBody>(send)) {
    kept.answer = "fault: a large body";
  } else {
    return;  // a late answer: the call itself is kept once answered
  }
  {
    std::lock_guard lock(impl_->mutex);
    kept.seq = impl_->next_seq++;
    impl_->calls.push_back(std::move(kept));
    while (impl_->calls.size() > kMaxKeptCalls) {
      impl_->calls.pop_front();
    }
  }
  impl_->bump();
}

// Lets code outside the page report a change it made, so that open pages fetch the state again.
void Page::changed() { impl_->bump(); }

void Page::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the lock, so a stream cannot check the flag, miss the notification and then sleep
    // until the next heartbeat. Woken streams see it and finish, and events() refuses new ones
    // from here on.
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
}

}  // namespace larkwire::standin::detail
