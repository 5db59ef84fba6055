/*
 * Answers the calls a bot makes: findMethod looks a name up in a table, and the handler found
 * there reads its parameters from the Call and returns an Answer with a status and JSON. Sending
 * handlers read shared fields with readOutgoing and finish in commit, which gives the message its
 * id and stores it; most edits go through edit, which works on a copy. Parameters are mostly read
 * before state.mutex is taken, and lookups in the Store happen under it. pushUpdate fills the same
 * Store from the other side, so pushed messages, queries and votes can be acted on.
 */
#include "methods.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "ascii.hpp"
#include "bad_request.hpp"
#include "http_core.hpp"
#include "json_writer.hpp"
#include "media.hpp"
#include "schema.hpp"
#include "text.hpp"
#include "tls.hpp"
#include "webhook_delivery.hpp"

namespace larkwire::standin::detail {
namespace {

constexpr std::int64_t kMaxTextLength = 4096;     // UTF-16 code units, after markup
constexpr std::int64_t kMaxCaptionLength = 1024;  // likewise
// Shifting by 20 counts in MiB: 10 << 20 is 10485760 bytes.
constexpr std::size_t kMaxPhotoBytes = std::size_t{10} << 20;
constexpr std::size_t kMaxFileBytes = std::size_t{50} << 20;
constexpr std::size_t kMaxStoredBytes = std::size_t{512} << 20;  // all uploads together
constexpr std::size_t kMaxURL = 2048;
constexpr std::size_t kMaxSecretToken = 256;
constexpr std::int64_t kMaxPollSeconds = 50;
// Uploads may reach kMaxFileBytes, 50 MiB, so a file between the two limits can be sent and shared
// by id, while getFile refuses it as too big.
constexpr std::int64_t kMaxDownloadBytes =
    std::int64_t{20} << 20;  // getFile serves no larger file  // the service shortens longer polls to this

Error fieldError(std::string_view name, std::string_view what) {
  return badRequest(std::string(name) + " " + std::string(what));
}

// Reads the whole text as one decimal integer. "-5" gives -5 and "1.5" gives 1, while "1.",
// "1.5x", " 5", "+5" and a number that does not fit 64 bits are refused. The digits after the
// point are checked but do not round the result.
Result<std::int64_t> parseInteger(std::string_view name, const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading "-" but no "+" and no spaces, which is the strictness we want.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A fraction where a count is expected ("1.5") is truncated, as the service does.
  if (ec == std::errc{} && ptr != end && *ptr == '.' && ptr + 1 != end &&
      std::all_of(ptr + 1, end, [](char c) { return isDigit(c); })) {
    ptr = end;
  }
  if (ec != std::errc{} || ptr != end) {
    return {0, fieldError(name, "must be a number")};
  }
  return {value, {}};
}

// An optional text field: "" when absent; it must be UTF-8.
Result<std::string> optionalText(const Call& call, std::string_view name) {
  // Absent and empty count as the same here, so Call::text is reached only with something to check
  // and can fail only on its encoding.
  const std::string* v = call.find(name);
  if (v == nullptr || v->empty()) {
    return {};
  }
  return call.text(name);
}

// An object's members without its braces, for StoredMessage::content_json.
std::string membersOf(const std::string& object) { return object.substr(1, object.size() - 2); }

// The members that `write` puts into an object.
template <class Write>
std::string members(Write&& write) {
  // The callback writes keys and values into an object that is already open and must close
  // whatever it opens itself. An object {"a":1} comes back as "a":1, which can be joined into
  // another object.
  JsonWriter w;
  w.beginObject();
  write(w);
  return membersOf(w.endObject().take());
}

// ---- what every sending method reads --------------------------------------------------

}  // namespace

// `name` must hold one of the service's chats: by its id, or "@name" (no chat of the
// stand-in has a public name, so that is never found).
Result<std::int64_t> readChat(const State& state, const Call& call, std::string_view name) {
  const std::string* v = call.find(name);
  if (v == nullptr || v->empty()) {
    return {0, fieldError(name, "is empty")};
  }
  std::int64_t id = 0;
  // This also runs for "@name", where it fails on the first character. That failure is let through
  // by the next check and ends as "chat not found" rather than as a complaint about the format.
  auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), id);
  if (v->front() != '@' && (ec != std::errc{} || ptr != v->data() + v->size())) {
    return {0, fieldError(name, "must be a number or a \"@name\"")};
  }
  if (ec != std::errc{} || !state.hasChat(id)) {
    return {0, badRequest("chat not found")};
  }
  // The group is still a known chat after the bot has left it, so it gets this separate refusal
  // with status 403. The status travels in the Error, from which Answer::failure takes it.
  if (id == state.options.GroupChatID && state.left_group) {
    const std::string text = "Forbidden: bot is not a member of the supergroup chat";
    return {0, Error(text).WithAnswer({.Status = 403, .ErrorCode = 403, .Description = text})};
  }
  return {id, {}};
}

Error checkChat(const State& state, const Call& call, std::string_view name) {
  return readChat(state, call, name).error;
}

// An error from readChat is passed on unchanged, so an unknown chat is still "chat not found";
// only a known chat other than the group gets the refusal below.
Result<std::int64_t> readGroup(const State& state, const Call& call, std::string_view name) {
  auto chat = readChat(state, call, name);
  if (!chat.error && chat.value != state.options.GroupChatID) {
    return {0, badRequest("method is available for supergroup and channel chats only")};
  }
  return chat;
}

namespace {

// Accepts an array of arrays of buttons. Empty rows and an empty list pass. A button is an object
// with a string "text"; a bare string passes only when text_only_allowed is set, which is the case
// for "keyboard" but not for "inline_keyboard".
bool isArrayOfButtonRows(simdjson::dom::element rows, bool text_only_allowed) {
  simdjson::dom::array list;
  if (rows.get(list) != simdjson::SUCCESS) {
    return false;
  }
  for (simdjson::dom::element row : list) {
    simdjson::dom::array buttons;
    if (row.get(buttons) != simdjson::SUCCESS) {
      return false;
    }
    for (simdjson::dom::element button : buttons) {
      std::string_view text;
      if (text_only_allowed && button.get(text) == simdjson::SUCCESS) {
        continue;
      }
      if (button["text"].get(text) != simdjson::SUCCESS) {
        return false;
      }
    }
  }
  return true;
}

// Checks reply_markup; returns the JSON to echo in the message (inline keyboards only, as the
// service does), "" otherwise.
Result<std::string> readReplyMarkup(const Call& call) {
  const std::string* v = call.find("reply_markup");
  if (v == nullptr || v->empty()) {
    return {};
  }
  const Error bad = badRequest("can't parse reply keyboard markup JSON object");
  simdjson::dom::parser parser;
  simdjson::dom::object markup;
  if (parser.parse(*v).get(markup) != simdjson::SUCCESS) {
    return {{}, bad};
  }
  bool known = false;
  bool inline_keyboard = false;
  // Members with other names are ignored, but at least one of the four known ones must be present.
  // remove_keyboard and force_reply must be true: sending false is refused, not treated as absent.
  for (auto [key, value] : markup) {
    bool flag = false;
    if (key == "inline_keyboard") {
      if (!isArrayOfButtonRows(value, false)) {
        return {{}, bad};
      }
      known = inline_keyboard = true;
    } else if (key == "keyboard") {
      if (!isArrayOfButtonRows(value, true)) {
        return {{}, bad};
      }
      known = true;
    } else if (key == "remove_keyboard" || key == "force_reply") {
      if (value.get(flag) != simdjson::SUCCESS || !flag) {
        return {{}, bad};
      }
      known = true;
    }
  }
  if (!known) {
    return {{}, bad};
  }
  // An accepted reply keyboard gives the same empty text as no markup at all. readEditMarkup
  // depends on this and looks at the parameter again to tell the two apart.
  if (!inline_keyboard) {
    return {};
  }
  return {simdjson::minify(markup), {}};
}

// The message a call replies to: reply_parameters (a JSON record), else reply_to_message_id.
struct ReplyTo {
  // 0 means that the call replies to nothing. A negative value means that a reply was asked for
  // but its message cannot be found, so the lookup in commit fails as intended.
  std::int64_t message_id = 0;
  bool anyway = false;
};

Result<ReplyTo> readReplyTo(std::int64_t chat_id_of_call, const Call& call) {
  ReplyTo r;
  // When reply_parameters is present and not empty it decides alone; reply_to_message_id and the
  // separate allow_sending_without_reply parameter are then not read.
  if (const std::string* v = call.find("reply_parameters"); v != nullptr && !v->empty()) {
    const Error bad = badRequest("can't parse reply parameters JSON object");
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    const Schema& schema = Schema::get();
    const TypeRef type{0, "ReplyParameters"};
    // An empty result from checkJSON means that the record fits the schema's ReplyParameters. Text
    // that is not JSON and JSON of the wrong shape are refused with the same message.
    if (parser.parse(*v).get(doc) != simdjson::SUCCESS || !checkJSON(schema, doc, {&type, 1}).empty()) {
      return {{}, bad};
    }
    double id = 0;
    // simdjson treats 12 as an integer and 12.0 as a double, so the second attempt is what accepts
    // 12.0 and turns it into 12.
    if (std::int64_t whole = 0; doc["message_id"].get(whole) == simdjson::SUCCESS) {
      r.message_id = whole;
    } else if (doc["message_id"].get(id) == simdjson::SUCCESS) {
      r.message_id = static_cast<std::int64_t>(id);
    }
    bool anyway = false;
    if (doc["allow_sending_without_reply"].get(anyway) == simdjson::SUCCESS) {
      r.anyway = anyway;
    }
    // A reply into another chat names a message this chat does not hold.
    simdjson::dom::element chat;
    if (doc["chat_id"].get(chat) == simdjson::SUCCESS) {
      std::int64_t chat_id = 0;
      // A chat_id that is not an integer, a string for example, counts as another chat. Message 12
      // then becomes -12, which leads commit to refuse the call, or to send without a reply when
      // that was allowed.
      if (chat.get(chat_id) != simdjson::SUCCESS || chat_id != chat_id_of_call) {
        r.message_id = r.message_id == 0 ? -1 : -r.message_id;
      }
    }
    if (r.message_id == 0) {
      r.message_id = -1;  // never a stored message
    }
    return {r, {}};
  }
  auto [id, err] = call.optionalInteger("reply_to_message_id", 0);
  if (err) {
    return {{}, err};
  }
  r.message_id = id;
  // Taking the value without looking at the error loses nothing, as optionalFlag does not report
  // errors.
  r.anyway = call.optionalFlag("allow_sending_without_reply", false).value;
  return {r, {}};
}

// The fields every sending method shares.
struct Outgoing {
  std::int64_t chat = 0;
  std::int64_t thread = 0;  // message_thread_id: a topic of the group, else 0
  std::int64_t reply_to = 0;
  bool reply_anyway = false;  // allow_sending_without_reply: an unknown reply sends without it
  std::string reply_markup_json;
};

// Reads chat, topic, reply and markup in that order, and the first error is the one answered.
// Whether the topic exists and whether the replied message is held is left to commit, because both
// need the lock.
Result<Outgoing> readOutgoing(const State& state, const Call& call) {
  Outgoing out;
  auto [chat, chat_err] = readChat(state, call, "chat_id");
  if (chat_err) {
    return {{}, chat_err};
  }
  out.chat = chat;
  auto [thread, thread_err] = call.optionalInteger("message_thread_id", 0);
  if (thread_err) {
    return {{}, thread_err};
  }
  out.thread = thread;
  auto [reply, reply_err] = readReplyTo(chat, call);
  if (reply_err) {
    return {{}, reply_err};
  }
  out.reply_to = reply.message_id;
  out.reply_anyway = reply.anyway;
  auto [markup, markup_err] = readReplyMarkup(call);
  if (markup_err) {
    return {{}, markup_err};
  }
  out.reply_markup_json = std::move(markup);
  return {std::move(out), {}};
}

// Reads an optional text field in the call's parse_mode; `too_long` names the refusal past `limit`.
Result<FormattedText> readFormatted(const Call& call, std::string_view name, std::int64_t limit,
                                    std::string_view too_long) {
  // An absent or empty field returns empty text with no error. Handlers that require the field
  // have to test for it themselves, as sendMessage does.
  auto [text, text_err] = optionalText(call, name);
  if (text_err || text.empty()) {
    return {{}, text_err};
  }
  const std::string* mode = call.find("parse_mode");
  auto formatted = formatText(text, mode != nullptr ? std::string_view(*mode) : std::string_view());
  // The length is taken after formatting, in UTF-16 units: markup does not count, and a character
  // outside the basic plane counts as two.
  if (!formatted.error && utf16Length(formatted.value.text) > limit) {
    return {{}, badRequest(too_long)};
  }
  return formatted;
}

std::string entitiesJSON(const std::vector<Entity>& entities) {
  // No entities gives empty text rather than "[]". sameContent compares these strings, so one form
  // for "none" has to be used throughout.
  if (entities.empty()) {
    return "";
  }
  JsonWriter w;
  writeEntities(w, entities);
  return w.take();
}

// A topic of `chat` open for new messages; thread 0 is the chat itself. Under the lock.
Error checkThread(Store& store, std::int64_t chat, std::int64_t thread) {
  // Thread 0 passes without a lookup. Another id must be a topic of this very chat, and a closed
  // topic has its own refusal.
  if (thread == 0) {
    return {};
  }
  const StoredChat& c = store.chats[chat];
  const auto topic = c.topics.find(thread);
  if (topic == c.topics.end()) {
    return badRequest("message thread not found");
  }
  if (topic->second.closed) {
    return badRequest("TOPIC_CLOSED");
  }
  return {};
}

// Stores `m`, a new message from the bot, and answers it. `fill` completes it under the lock
// and may refuse; a reply to a message the chat does not hold is refused first.
template <class Fill>
Answer commit(State& state, const Outgoing& out, StoredMessage m, Fill&& fill) {
  // The lock is held from the first check to the written answer, so the topic and the replied
  // message cannot disappear halfway and two sends cannot receive the same id.
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  m.chat_id = out.chat;
  if (Error err = checkThread(store, out.chat, out.thread)) {
    return Answer::failure(err);
  }
  m.thread_id = out.thread;
  // There are three cases. No reply, or a reply to a held message, is recorded; an unknown message
  // is refused; an unknown message with reply_anyway is sent with reply_to left unset.
  if (out.reply_to != 0 && store.message(out.chat, out.reply_to) == nullptr) {
    if (!out.reply_anyway) {
      return Answer::failure(badRequest("message to be replied not found"));
    }
  } else {
    m.reply_to = out.reply_to;
  }
  // Chat, thread, reply and markup are set before fill runs because fill may read them:
  // copyMessage takes all four from the message before replacing it.
  m.reply_markup_json = out.reply_markup_json;
  // fill is the last step that can refuse. It runs before an id is taken, so a refused send leaves
  // no message and uses up no id.
  if (Error err = fill(store, m)) {
    return Answer::failure(err);
  }
  // sendPoll's fill stores next_message_id as the poll's message, so nothing may take an id
  // between the call of fill and this line.
  m.id = store.next_message_id++;
  m.date = unixNow();
  // The message is moved into the store and then written from the stored object; the local one
  // must not be used after this. learnMessage keeps next_message_id above pushed ids, so a pushed
  // message does not occupy this one.
  const StoredMessage& stored = store.messages.emplace(m.id, std::move(m)).first->second;
  JsonWriter w;
  writeMessage(w, state.options, store, stored);
  return Answer::ok(w.text());
}

Answer commit(State& state, const Outgoing& out, StoredMessage m) {
  return commit(state, out, std::move(m), [](Store&, StoredMessage&) { return Error(); });
}

}  // namespace

// Sends a message whose content the caller has already built as object members without braces.
// This function adds the shared fields and the optional caption, then lets commit store it.
Answer sendContent(State& state, const Call& call, std::string content_json) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto caption = args.take(readFormatted(call, "caption", kMaxCaptionLength, "message caption is too long"));
  if (args.failed()) {
    return args.failure();
  }
  return commit(state, out,
                {.caption = std::move(caption.text),
                 .caption_entities_json = entitiesJSON(caption.entities),
                 .content_json = std::move(content_json)});
}

// Marks a message as edited without changing its content and answers it. Only messages with
// from_bot set qualify, and unlike edit it does not compare old and new, so repeated calls
// succeed.
Answer touchMessage(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  StoredMessage* m = state.store.message(chat, id);
  if (m == nullptr) {
    return Answer::failure(badRequest("message to edit not found"));
  }
  if (!m->from_bot) {
    return Answer::failure(badRequest("message can't be edited"));
  }
  m->edit_date = unixNow();
  JsonWriter w;
  writeMessage(w, state.options, state.store, *m);
  return Answer::ok(w.text());
}

namespace {

// ---- handlers -------------------------------------------------------------------------

Answer getMe(State& state, const Call& /*call*/) {
  const Options& o = state.options;
  JsonWriter w;
  w.beginObject()
      .key("id")
      .integer(o.BotID)
      .key("is_bot")
      .boolean(true)
      .key("first_name")
      .string(o.BotFirstName)
      .key("username")
      .string(o.BotUserName)
      .endObject();
  return Answer::ok(w.text());
}

Answer sendMessage(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // Tested on the raw parameter first, because readFormatted accepts a missing field. The second
  // test after formatting is needed as well: text made up of nothing but markup is not empty here
  // but can be empty there.
  const std::string* raw = call.find("text");
  if (raw == nullptr || raw->empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  auto text = args.take(readFormatted(call, "text", kMaxTextLength, "message is too long"));
  if (args.failed()) {
    return args.failure();
  }
  if (text.text.empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  args.optionalFlag("disable_web_page_preview", false);
  if (args.failed()) {
    return args.failure();
  }
  return commit(state, out, {.text = std::move(text.text), .entities_json = entitiesJSON(text.entities)});
}

Answer forwardMessage(State& state, const Call& call) {
  Params args(call);
  // A forward takes no reply or markup: only the chat and topic it goes to.
  Outgoing out;
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto thread = args.optionalInteger("message_thread_id", 0);
  if (args.failed()) {
    return args.failure();
  }
  out.chat = chat;
  out.thread = thread;
  // The target chat has been settled by now, so a problem with it is answered before the source
  // chat or message_id is looked at.
  auto from_chat = args.take(readChat(state, call, "from_chat_id"));
  const std::int64_t id = args.integer("message_id");
  args.optionalFlag("disable_notification", false);
  if (args.failed()) {
    return args.failure();
  }
  // The original is looked up inside fill, under commit's lock, so it cannot be deleted between
  // finding and copying it. The empty message passed in receives its content here.
  return commit(state, out, {}, [&, &from_chat = from_chat](Store& store, StoredMessage& m) {
    const StoredMessage* found = store.message(from_chat, id);
    if (found == nullptr) {
      return badRequest("message to forward not found");
    }
    const StoredMessage& original = *found;
    m.forwarded = true;
    // A forward of a forward names the first sender, as the service does.
    m.forward_from_bot = original.forwarded ? original.forward_from_bot : original.from_bot;
    m.forward_date = original.forwarded ? original.forward_date : original.date;
    m.text = original.text;
    m.entities_json = original.entities_json;
    m.caption = original.caption;
    m.caption_entities_json = original.caption_entities_json;
    m.content_json = original.content_json;
    m.takes_caption = original.takes_caption;
    // The forward points to the same stored poll as the original, not to a copy. Votes therefore
    // show in both, and stopPoll refuses to act through the forwarded message.
    m.poll_id = original.poll_id;
    return Error();
  });
}

// A coordinate: a finite number within [-limit, limit].
Result<double> coordinate(const Call& call, std::string_view name, double limit) {
  auto [value, err] = call.real(name);
  if (err) {
    return {0, err};
  }
  if (value < -limit || value > limit) {
    // to_string of a double would print six decimals; going through int gives "90" or "180" in the
    // refusal.
    const std::string bound = std::to_string(static_cast<int>(limit));
    return {0, fieldError(name, "must be from -" + bound + " to " + bound)};
  }
  return {value, {}};
}

struct Point {
  double latitude = 0, longitude = 0;
};

Result<Point> readPoint(const Call& call) {
  auto [latitude, lat_err] = coordinate(call, "latitude", 90);
  if (lat_err) {
    return {{}, lat_err};
  }
  // Longitude is parsed only once latitude has been accepted.
  auto [longitude, long_err] = coordinate(call, "longitude", 180);
  if (long_err) {
    return {{}, long_err};
  }
  return {{latitude, longitude}, {}};
}

void writeLocation(JsonWriter& w, const Point& p) {
  w.beginObject().key("latitude").real(p.latitude).key("longitude").real(p.longitude).endObject();
}

Answer sendLocation(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto point = args.take(readPoint(call));
  auto live_period = args.optionalInteger("live_period", 0);
  if (args.failed()) {
    return args.failure();
  }
  // A plain copy of the point for the lambda below, which runs at once inside members, so
  // capturing by reference is enough.
  const Point p = point;
  StoredMessage m{.content_json = members([&, &live_period = live_period](JsonWriter& w) {
                    w.key("location").beginObject().key("latitude").real(p.latitude).key("longitude").real(p.longitude);
                    // Zero or a negative period is not echoed, and live_until then becomes 0 as
                    // well, so the message and its expiry agree.
                    if (live_period > 0) {
                      w.key("live_period").integer(live_period);
                    }
                    w.endObject();
                  })};
  // 0x7FFFFFFF keeps a location live until it is stopped, as the service does.
  m.live_until = live_period <= 0 ? 0 : live_period == 0x7FFFFFFF ? INT64_MAX : unixNow() + live_period;
  // The expiry was computed before commit takes the lock, whereas the message's date is set inside
  // commit.
  return commit(state, out, std::move(m));
}

Answer sendVenue(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto point = args.take(readPoint(call));
  auto title = args.text("title");
  auto address = args.text("address");
  auto foursquare = args.take(optionalText(call, "foursquare_id"));
  if (args.failed()) {
    return args.failure();
  }
  JsonWriter w;
  // The venue object is open inside the outer one after this line. The first location belongs to
  // the venue, and the second is written only after the venue has been closed.
  w.beginObject().key("venue").beginObject();
  writeLocation(w.key("location"), point);
  w.key("title").string(title).key("address").string(address);
  // An absent foursquare_id and an empty one are treated alike: the member is left out rather than
  // written empty.
  if (!foursquare.empty()) {
    w.key("foursquare_id").string(foursquare);
  }
  w.endObject();
  writeLocation(w.key("location"), point);  // the service gives a venue's point on its own too
  return commit(state, out, {.content_json = membersOf(w.endObject().take())});
}

Answer sendContact(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto phone = args.text("phone_number");
  auto first = args.text("first_name");
  auto last = args.take(optionalText(call, "last_name"));
  if (args.failed()) {
    return args.failure();
  }
  JsonWriter w;
  w.beginObject().key("contact").beginObject().key("phone_number").string(phone).key("first_name").string(first);
  // last_name is echoed only when it was given; phone_number and first_name are required, since
  // args.text refuses an empty value.
  if (!last.empty()) {
    w.key("last_name").string(last);
  }
  w.endObject();
  return commit(state, out, {.content_json = membersOf(w.endObject().take())});
}

// Checks the chat and the action's name, then answers true. Nothing is stored, so the call leaves
// no trace in the Store.
Answer sendChatAction(State& state, const Call& call) {
  Params args(call);
  static constexpr std::string_view kActions[] = {
      "typing",        "upload_photo",      "record_video",      "upload_video",    "record_voice",
      "upload_voice",  "record_audio",      "upload_audio",      "upload_document", "choose_sticker",
      "find_location", "record_video_note", "upload_video_note",
  };
  args.keep(checkChat(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  const std::string* action = call.find("action");
  if (action == nullptr || action->empty()) {
    return Answer::failure(fieldError("action", "is empty"));
  }
  if (std::find(std::begin(kActions), std::end(kActions), *action) == std::end(kActions)) {
    return Answer::failure(badRequest("wrong parameter action in request"));
  }
  return Answer::ok("true");
}

// Keeps the answers within 10000, dropping the oldest.
void trimAnswers(Store& store) {
  constexpr std::size_t kMaxAnswers = 10000;
  // Called under the lock just before an answer is appended, so it makes room for one more: with
  // 10000 answers it drops 1, with 10005 it drops 6, and both times 9999 remain.
  if (store.answers.size() >= kMaxAnswers) {
    store.answers.erase(store.answers.begin(), store.answers.begin() + (store.answers.size() - kMaxAnswers + 1));
  }
}

// The service takes one answer to a button press it delivered; the stand-in keeps it.
Answer answerCallbackQuery(State& state, const Call& call) {
  Params args(call);
  const std::string* id = call.find("callback_query_id");
  if (id == nullptr || id->empty()) {
    return Answer::failure(fieldError("callback_query_id", "is empty"));
  }
  auto text = args.take(optionalText(call, "text"));
  if (args.failed()) {
    return args.failure();
  }
  // Counted in UTF-16 units like message text, but with a limit of 200. The optional text is empty
  // when absent and passes.
  if (utf16Length(text) > 200) {
    return Answer::failure(badRequest("MESSAGE_TOO_LONG"));
  }
  const bool alert = call.optionalFlag("show_alert", false).value;
  args.optionalInteger("cache_time", 0);
  auto url = args.take(optionalText(call, "url"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  // erase both tests the id and uses it up, so a second answer to the same query is refused. It
  // comes after the parameter checks: a call refused for its text or url leaves the query open for
  // another try.
  if (state.store.callback_ids.erase(*id) == 0) {
    return Answer::failure(badRequest("query is too old and response timeout expired or query ID is invalid"));
  }
  trimAnswers(state.store);
  state.store.answers.push_back(
      {.kind = "callback_query", .query_id = *id, .text = text, .url = url, .show_alert = alert});
  return Answer::ok("true");
}

// One answer to an inline query it delivered: at most 50 results, each id once.
Answer answerInlineQuery(State& state, const Call& call) {
  Params args(call);
  auto id = args.text("inline_query_id");
  if (args.failed()) {
    return args.failure();
  }
  const std::string* results = call.find("results");
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  // Unlike optional parameters, results must be present. An empty array "[]" is fine and passes
  // the checks below.
  if (results == nullptr || parser.parse(*results).get(list) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse inline query results JSON object"));
  }
  if (list.size() > 50) {
    return Answer::failure(badRequest("too many inline query results"));
  }
  // Holds the ids seen so far in this call. emplace reports false for one that is already there,
  // which is how a duplicate is found.
  std::unordered_set<std::string> ids;
  for (simdjson::dom::element r : list) {
    std::string_view result_id;
    // An id must be a string of 1 to 64 bytes; a numeric id is refused too, because it cannot be
    // read as a string.
    if (r["id"].get(result_id) != simdjson::SUCCESS || result_id.empty() || result_id.size() > 64) {
      return Answer::failure(badRequest("RESULT_ID_INVALID"));
    }
    if (!ids.emplace(result_id).second) {
      return Answer::failure(badRequest("RESULT_ID_DUPLICATE"));
    }
  }
  std::lock_guard lock(state.mutex);
  // As with button presses, the query is used up only after the whole result list has been
  // accepted.
  if (state.store.inline_ids.erase(id) == 0) {
    return Answer::failure(badRequest("query is too old and response timeout expired or query ID is invalid"));
  }
  trimAnswers(state.store);
  state.store.answers.push_back({.kind = "inline_query", .query_id = id, .results_json = simdjson::minify(list)});
  return Answer::ok("true");
}

// ---- files ----------------------------------------------------------------------------

bool hasCaption(FileKind kind) { return kind != FileKind::Sticker && kind != FileKind::VideoNote; }

// An http or https URL with a host and no spaces or control bytes; the service takes it
// without fetching it.
bool isHttpURL(std::string_view text) {
  // Requires a scheme of http or https in upper or lower case, then something before the first
  // "/", "?" or "#". When none of these follows, host_end is npos and the whole rest counts as the
  // host.
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || text.size() > kMaxURL) {
    return false;
  }
  const std::string_view scheme = text.substr(0, scheme_end);
  if (!equalsNoCase(scheme, "http") && !equalsNoCase(scheme, "https")) {
    return false;
  }
  const std::string_view rest = text.substr(scheme_end + 3);
  const std::size_t host_end = rest.find_first_of("/?#");
  if (rest.substr(0, host_end).empty()) {
    return false;
  }
  return std::none_of(text.begin(), text.end(), [](char c) { return c == ' ' || isControl(c); });
}

// Where a file parameter's file is: a part (named by "attach://<name>", or of the
// parameter's own name when its text is empty or absent), or a text (a file id or a URL).
// Neither is there when both are null.
struct FileSource {
  // At most one of the two is set. Both point into data owned elsewhere, the Call or a local
  // string, so a FileSource must not outlive it.
  const UploadedFile* part = nullptr;
  const std::string* text = nullptr;
};

Result<FileSource> fileSource(const Call& call, std::string_view field) {
  constexpr std::string_view kAttach = "attach://";
  const std::string* text = call.find(field);
  // Call::file returns the first part of a name, so duplicates are counted separately and refused
  // instead of being dropped silently.
  auto count = [&](std::string_view name) {
    return std::count_if(call.files().begin(), call.files().end(),
                         [&](const UploadedFile& f) { return f.field == name; });
  };
  if (text != nullptr && text->starts_with(kAttach)) {
    const std::string_view name = std::string_view(*text).substr(kAttach.size());
    const UploadedFile* part = name.empty() ? nullptr : call.file(name);
    if (part == nullptr) {
      return {{},
              badRequest("file " + std::string(field) + " must be uploaded as the part \"" + std::string(name) +
                         "\" of the request")};
    }
    if (count(name) > 1) {
      return {{}, badRequest("more than one " + std::string(name) + " in the request")};
    }
    return {{.part = part}, {}};
  }
  const auto parts = count(field);
  // Two parts under the field's name are ambiguous, and so is one part next to a non-empty text. A
  // part with an empty text is accepted and the part is used.
  if (parts > 1 || (parts == 1 && text != nullptr && !text->empty())) {
    return {{}, badRequest("more than one " + std::string(field) + " in the request")};
  }
  if (parts == 1) {
    return {{.part = call.file(field)}, {}};
  }
  if (text != nullptr && !text->empty()) {
    return {{.text = text}, {}};
  }
  // Nothing was given. This is not an error yet: both pointers stay null, and readFile answers
  // that the request holds no such file.
  return {};
}

// A declared MIME type of the form type/subtype, else "".
std::string declaredMimeType(const Call& call) {
  const std::string* v = call.find("mime_type");
  if (v == nullptr) {
    return "";
  }
  // A badly formed type is ignored, not refused. "image/png" is returned; "image/", "/png",
  // "a/b/c" and "text/plain; x" give empty text, and fromUpload then falls back to what the bytes
  // show.
  const std::size_t slash = v->find('/');
  const bool shaped =
      slash != std::string::npos && slash > 0 && slash + 1 < v->size() && v->size() <= 255 &&
      std::all_of(
          v->begin(), v->end(),
          [](char c) { return isAlnum(c) || std::string_view("/!#$&^_.+-").find(c) != std::string_view::npos; }) &&
      std::count(v->begin(), v->end(), '/') == 1;
  return shaped ? *v : "";
}

// The last path segment of a sent file name: clients send "tests/image.jpg" as it was given.
std::string baseName(std::string_view name) {
  // Cuts at either kind of slash, so names from Windows clients lose their folders too. A name
  // that ends in a slash becomes empty.
  const std::size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// What a call states about its file, applied over what the file itself shows.
struct Given {
  // Zero and empty text mean "not stated", which is how withGiven decides whether to override the
  // file's own value.
  std::int64_t duration = 0, width = 0, height = 0, length = 0;
  std::string performer, title, mime_type;
};

Result<Given> readGiven(const Call& call, FileKind kind) {
  Given g;
  // Reads one optional number into the field given and hands back the error, so each call below
  // can stop at the first bad value.
  auto number = [&](std::string_view name, std::int64_t& out) {
    auto [v, err] = call.optionalInteger(name, 0);
    out = std::max<std::int64_t>(v, 0);  // a negative size or duration states nothing
    return err;
  };
  // Parameters are read only for kinds that use them. A malformed width sent with an audio file is
  // not looked at and does not fail the call, whereas with a video it does.
  if (kind == FileKind::Audio || kind == FileKind::Video || kind == FileKind::VideoNote || kind == FileKind::Voice ||
      kind == FileKind::Animation) {
    if (Error err = number("duration", g.duration)) {
      return {{}, err};
    }
  }
  if (kind == FileKind::Video || kind == FileKind::Animation) {
    if (Error err = number("width", g.width)) {
      return {{}, err};
    }
    if (Error err = number("height", g.height)) {
      return {{}, err};
    }
  }
  if (kind == FileKind::VideoNote) {
    if (Error err = number("length", g.length)) {
      return {{}, err};
    }
  }
  if (kind == FileKind::Audio) {
    auto [performer, performer_err] = optionalText(call, "performer");
    if (performer_err) {
      return {{}, performer_err};
    }
    auto [title, title_err] = optionalText(call, "title");
    if (title_err) {
      return {{}, title_err};
    }
    g.performer = std::move(performer);
    g.title = std::move(title);
  }
  g.mime_type = declaredMimeType(call);
  return {std::move(g), {}};
}

// The default MIME type of a kind's record, "" for kinds whose record has none.
std::string_view defaultMimeType(FileKind kind) {
  switch (kind) {
    case FileKind::Audio:
      return "audio/mpeg";
    case FileKind::Voice:
      return "audio/ogg";
    case FileKind::Video:
    case FileKind::Animation:
      return "video/mp4";
    case FileKind::Document:
      return "application/octet-stream";
    // Reached for photos, stickers and video notes. fromUpload takes the empty result as a sign to
    // leave mime_type unset.
    default:
      return "";
  }
}

// A new file from an uploaded part, checked the way the service checks its kind.
Result<StoredFile> fromUpload(FileKind kind, const UploadedFile& part, const Given& given) {
  const std::string_view bytes = part.bytes;
  if (bytes.empty()) {
    return {{}, badRequest("file must be non-empty")};
  }
  // Photos are held to 10 MiB and the other kinds to 50 MiB. The test is strict, so a file of
  // exactly the limit passes.
  if (bytes.size() > (kind == FileKind::Photo ? kMaxPhotoBytes : kMaxFileBytes)) {
    return {{}, badRequest("file is too big")};
  }
  // The bytes are copied once into a shared constant string. Later copies of the StoredFile, such
  // as the one withGiven takes, share it instead of duplicating the upload.
  StoredFile f{.kind = kind, .bytes = std::make_shared<const std::string>(part.bytes)};
  if (kind == FileKind::Photo || kind == FileKind::Sticker) {
    // The signature decides, not the file name or declared type. A file that starts like an image
    // but has no readable header is still accepted, with a size of 0 by 0.
    if (!isImage(bytes)) {
      return {{}, badRequest("IMAGE_PROCESS_FAILED")};
    }
    const Dimensions d = imageDimensions(bytes).value_or(Dimensions{});
    f.width = d.width;
    f.height = d.height;
  }
  if (kind == FileKind::Video || kind == FileKind::VideoNote || kind == FileKind::Animation) {
    // Bytes that readMp4 cannot interpret are accepted as well; duration and size then keep their
    // defaults unless the call states them.
    if (const auto mp4 = readMp4(bytes)) {
      // Only a size that could be read can fail this test, so a video note without one passes.
      if (kind == FileKind::VideoNote && mp4->video && mp4->video->width != mp4->video->height) {
        return {{}, badRequest("video note must be square")};
      }
      f.duration = mp4->duration_seconds;
      if (mp4->video) {
        f.width = mp4->video->width;
        f.height = mp4->video->height;
        // length is the side of a square video note, for which width and height have just been
        // found equal.
        f.length = mp4->video->width;
      }
    }
  }
  if (!defaultMimeType(kind).empty() && kind != FileKind::VideoNote) {
    const std::string_view sniffed = sniffMimeType(bytes);
    // The order of trust is the declared type, then the bytes, then the part's own content type,
    // then the kind's default. PDF bytes sent as text/plain without mime_type become
    // application/pdf, while bytes without a known signature sent as text/plain stay text/plain.
    if (!given.mime_type.empty()) {
      f.mime_type = given.mime_type;
    } else if (!sniffed.empty()) {
      f.mime_type = std::string(sniffed);
    } else if (!part.content_type.empty() && !equalsNoCase(part.content_type, "application/octet-stream")) {
      f.mime_type = part.content_type;
    } else {
      f.mime_type = std::string(defaultMimeType(kind));
    }
  }
  // Only documents and animations keep a name, and without its folders. getFile later takes a
  // document's extension from it.
  if (kind == FileKind::Document || kind == FileKind::Animation) {
    f.file_name = baseName(part.filename);
  }
  return {std::move(f), {}};
}

// The file as the message shows it: what the call states wins over what the file shows.
StoredFile withGiven(StoredFile f, const Given& g) {
  // Works on a copy taken by value, so the stored file keeps what its bytes showed. If a 12-second
  // video is sent with duration 30, that message shows 30, and a later share of its id without a
  // duration shows 12 again.
  if (g.duration > 0) {
    f.duration = g.duration;
  }
  if (g.width > 0) {
    f.width = g.width;
  }
  if (g.height > 0) {
    f.height = g.height;
  }
  if (g.length > 0) {
    f.length = g.length;
  }
  if (!g.performer.empty()) {
    f.performer = g.performer;
  }
  if (!g.title.empty()) {
    f.title = g.title;
  }
  return f;
}

// A file a call names, before it is stored: a new one (uploaded, or by URL) or a stored one's id.
struct PendingFile {
  // fresh is set for a new file, and share_id is used only when it is not. The two stages exist
  // because reading and checking happen without the lock, while storing or finding the file needs
  // it.
  std::optional<StoredFile> fresh;
  std::string share_id;
};

Result<PendingFile> readFile(FileKind kind, const FileSource& source, const Given& given, std::string_view field) {
  PendingFile p;
  if (source.part != nullptr) {
    auto [file, file_err] = fromUpload(kind, *source.part, given);
    if (file_err) {
      return {{}, file_err};
    }
    p.fresh = std::move(file);
  } else if (source.text != nullptr) {
    const std::string& text = *source.text;
    // A text with a colon is stored as a link and not fetched; its record has no bytes, so the
    // MIME type can only be the kind's default.
    if (text.find(':') != std::string::npos) {  // file ids hold no ":", so this is meant as a URL
      if (!isHttpURL(text)) {
        return {{}, badRequest("wrong file identifier/HTTP URL specified")};
      }
      p.fresh = StoredFile{.kind = kind, .url = text, .mime_type = std::string(defaultMimeType(kind))};
      if (kind == FileKind::VideoNote) {
        p.fresh->mime_type.clear();
      }
    } else {
      // The id is not checked here, since the store may only be read under the lock; keepFile does
      // that.
      p.share_id = text;
    }
  } else {
    return {{}, badRequest("there is no " + std::string(field) + " in the request")};
  }
  return {std::move(p), {}};
}

// Stores a new file (uploads stay in memory for later shares; past the cap the service
// refuses more) or finds a stored one of the same kind; under the lock.
Result<const StoredFile*> keepFile(Store& store, FileKind kind, PendingFile& p) {
  if (p.fresh) {
    // The limit covers all uploads together. eraseMessage does not lower file_bytes, because a
    // file stays available by its id after the message that brought it is gone.
    if (store.file_bytes + static_cast<std::size_t>(p.fresh->size()) > kMaxStoredBytes) {
      return {nullptr, badRequest("the stand-in's file store is full")};
    }
    store.file_bytes += static_cast<std::size_t>(p.fresh->size());
    p.fresh->file_id = newFileID(store, kind);
    p.fresh->unique_id = newUniqueID();
    // The id is copied out first, so the key does not depend on the record that is moved in the
    // same call.
    const std::string id = p.fresh->file_id;
    // The pointer refers into store.files, so the caller uses it while it still holds the lock.
    return {&store.files.emplace(id, std::move(*p.fresh)).first->second, {}};
  }
  const auto it = store.files.find(p.share_id);
  if (it == store.files.end()) {
    return {nullptr, badRequest("wrong file identifier/HTTP URL specified")};
  }
  // An id belongs to the kind it was first sent as: a photo's id passed to sendVideo is refused,
  // even though the id itself is known.
  if (it->second.kind != kind) {
    return {nullptr, badRequest("can't use file of type " + std::string(kindName(it->second.kind)) + " as " +
                                std::string(kindName(kind)))};
  }
  return {&it->second, {}};
}

// The common handler behind the file methods. It reads in a fixed order, shared fields, caption,
// stated values, then the file, and returns at the first stage that fails, before an upload is
// copied.
Answer sendFile(State& state, const Call& call, FileKind kind) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  const std::string field(fieldName(kind));
  FormattedText caption;
  // For stickers and video notes the caption is not read at all, so an overlong or badly marked-up
  // one does not fail the call.
  if (hasCaption(kind)) {
    auto formatted = args.take(readFormatted(call, "caption", kMaxCaptionLength, "message caption is too long"));
    if (args.failed()) {
      return args.failure();
    }
    caption = std::move(formatted);
  }
  const Given given = args.take(readGiven(call, kind));
  if (args.failed()) {
    return args.failure();
  }

  auto source = args.take(fileSource(call, field));
  auto pending = args.take(readFile(kind, source, given, field));
  if (args.failed()) {
    return args.failure();
  }
  // The file is stored inside fill, after commit has accepted the topic and the reply. A send
  // refused for either of those leaves no file behind and does not count against the store's
  // limit.
  return commit(state, out, {}, [&, &pending = pending](Store& store, StoredMessage& m) {
    auto [file, file_err] = keepFile(store, kind, pending);
    if (file_err) {
      return file_err;
    }
    // The record written into the message is a snapshot with the call's values applied. It is text
    // from here on, so later changes to the stored file do not alter the message.
    const StoredFile shown = withGiven(*file, given);
    m.content_json = members([&](JsonWriter& w) { writeFileRecord(w.key(field), shown); });
    m.caption = std::move(caption.text);
    // This flag later decides whether editMessageCaption and editMessageMedia accept the message,
    // so it is set even when no caption was given.
    m.takes_caption = hasCaption(kind);
    m.caption_entities_json = entitiesJSON(caption.entities);
    return Error();
  });
}

// Turns the kind into part of the function's type, so each file method has its own address of the
// plain handler form that kMethods holds.
template <FileKind kKind>
Answer sendFileOf(State& state, const Call& call) {
  return sendFile(state, call, kKind);
}

// ---- updates --------------------------------------------------------------------------

Answer getUpdates(State& state, const Call& call) {
  // state.mutex is deliberately not taken here: poll may wait for up to kMaxPollSeconds, and
  // pushUpdate needs that mutex to bring the update being waited for. Out-of-range values are
  // moved to the nearest bound: limit 0 becomes 1, 500 becomes 100, and a timeout of 90 becomes
  // 50.
  Params args(call);
  auto offset = args.optionalInteger("offset", 0);
  auto limit = args.optionalInteger("limit", 100);
  auto timeout = args.optionalInteger("timeout", 0);
  if (args.failed()) {
    return args.failure();
  }
  // The service takes any limit and timeout, keeping them within its ranges.
  const PollResult r =
      state.delivery.poll({.offset = offset,
                           .limit = std::clamp<std::int64_t>(limit, 1, 100),
                           .timeout = std::chrono::seconds(std::clamp<std::int64_t>(timeout, 0, kMaxPollSeconds))});
  // Stopped is the one outcome that leaves the switch without returning. The code after it drops
  // the connection if there is a current one and otherwise still has a 503 to return.
  switch (r.outcome) {
    case PollOutcome::Updates:
      return Answer::ok(r.json);
    case PollOutcome::Superseded:
      return Answer::failure(
          409, "Conflict: terminated by other getUpdates request; make sure that only one bot instance is running");
    case PollOutcome::Webhook:
      return Answer::failure(409,
                             "Conflict: can't use getUpdates method while webhook is active; use deleteWebhook to "
                             "delete the webhook first");
    case PollOutcome::Stopped:
      break;
  }
  if (Connection* conn = Connection::current()) {
    conn->drop();  // stopping: the answer would never arrive anyway
  }
  return Answer::failure(503, "Service Unavailable");
}

// ---- webhooks -------------------------------------------------------------------------

Error badWebhook(std::string_view what) { return badRequest("bad webhook: " + std::string(what)); }

// Labels of letters, digits and inner "-", joined by dots, 253 bytes at most.
bool isHostName(std::string_view host) {
  // Takes one label per round. For the last label find gives npos, and substr then yields the
  // whole rest. "a-b.c" passes; "a..b", "-a.b" and "a." fail, the last because an empty label
  // follows the dot.
  if (host.empty() || host.size() > 253) {
    return false;
  }
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    host.remove_prefix(dot + 1);
  }
}

// A webhook URL as the service takes it: https, a host that could be looked up, and one of
// the ports the service pushes to. The host is never looked up or connected to.
Error checkWebhookURL(std::string_view url) {
  const auto unresolvable = [] { return badWebhook("Failed to resolve host: Name or service not known"); };
  // Runs before the loopback test, so the length limit and the ban on spaces and control
  // characters hold for local receivers too.
  if (url.size() > kMaxURL || !std::all_of(url.begin(), url.end(), isVisible)) {
    return badWebhook("Wrong HTTP URL specified");
  }
  if (loopbackTarget(url)) {
    return {};  // a receiver on this machine, as tests run one: http or https, any port
  }
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || !equalsNoCase(url.substr(0, scheme_end), "https")) {
    return badWebhook("An HTTPS URL must be provided for webhook");
  }
  std::string_view authority = url.substr(scheme_end + 3);
  // The authority ends at the first "/", "?" or "#", so a colon or "@" later in the path or query
  // is not mistaken for a port or user info.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Cut at the last "@": what stands before it is user info, and a colon in there must not be
  // taken for the start of the port.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // Unset means that the URL names no port, which passes. A trailing colon sets it to empty text,
  // which matches none of the allowed ports and is refused.
  std::optional<std::string_view> port;
  // An IPv6 address contains colons itself, so it has to stand in brackets, and the port is looked
  // for only behind the closing one.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return unresolvable();
    }
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return badWebhook("Wrong HTTP URL specified");
      }
      port = rest.substr(1);
    }
    // inet_pton only parses the text into the local variable; no lookup takes place, and the
    // parsed address is not used further.
    in6_addr address{};
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1) {
      return unresolvable();
    }
  } else {
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      host = authority.substr(0, colon);
    }
    if (!isHostName(host)) {
      return unresolvable();
    }
  }
  // Compared as text, so "0443" is refused although it is the same number as 443.
  if (port && *port != "443" && *port != "80" && *port != "88" && *port != "8443") {
    return badWebhook("Webhook can be set up only on ports 80, 88, 443 or 8443");
  }
  return {};
}

// Shared by deleteWebhook and by setWebhook with an empty url. Removing a webhook that is not set
// is a success too; only the description differs.
Answer removeWebhook(State& state, bool drop_pending) {
  return Answer::ok("true",
                    state.delivery.deleteWebhook(drop_pending) ? "Webhook was deleted" : "Webhook is already deleted");
}

Answer setWebhook(State& state, const Call& call) {
  Params args(call);
  // Read first because both paths need it: removing the webhook just below and setting a new one
  // at the end.
  const bool drop = args.optionalFlag("drop_pending_updates", false);
  const std::string* url = call.find("url");
  if (url == nullptr || url->empty()) {
    return removeWebhook(state, drop);
  }
  args.keep(checkWebhookURL(*url));
  // The service takes any number here and keeps it within 1..100.
  auto max_connections = args.optionalInteger("max_connections", 40);
  if (args.failed()) {
    return args.failure();
  }
  WebhookRecord record{.url = *url, .max_connections = std::clamp<std::int64_t>(max_connections, 1, 100)};
  // An empty secret_token counts as none. Otherwise it may have up to 256 characters, limited to
  // letters, digits, "_" and "-".
  if (const std::string* secret = call.find("secret_token"); secret != nullptr && !secret->empty()) {
    if (secret->size() > kMaxSecretToken) {
      return Answer::failure(badRequest("secret token is too long"));
    }
    if (!std::all_of(secret->begin(), secret->end(), [](char c) { return isAlnum(c) || c == '_' || c == '-'; })) {
      return Answer::failure(badRequest("secret token contains unallowed characters"));
    }
    record.secret_token = *secret;
  }
  // Both conditions are needed: a URL elsewhere is recorded and shown by getWebhookInfo, but
  // deliver stays false for it whatever the option says.
  record.deliver = state.options.DeliverWebhooks && loopbackTarget(*url).has_value();
  const Error bad_certificate = badWebhook("Failed to set custom certificate file");
  // The mere presence of a text field named certificate is refused, even when it is empty.
  if (call.find("certificate") != nullptr) {
    return Answer::failure(bad_certificate);  // a certificate must be uploaded, not named
  }
  if (const UploadedFile* certificate = call.file("certificate")) {
    if (!isPEMCertificate(certificate->bytes)) {
      return Answer::failure(bad_certificate);
    }
    record.has_certificate = true;
    record.certificate = certificate->bytes;
    record.certificate_name = certificate->filename;
  }
  // The record is handed over only after the last check, so a refused call leaves the current
  // webhook and the pending updates untouched.
  const bool changed = state.delivery.setWebhook(std::move(record), drop);
  return Answer::ok("true", changed ? "Webhook was set" : "Webhook is already set");
}

Answer deleteWebhook(State& state, const Call& call) {
  Params args(call);
  auto drop = args.optionalFlag("drop_pending_updates", false);
  if (args.failed()) {
    return args.failure();
  }
  return removeWebhook(state, drop);
}

Answer getWebhookInfo(State& state, const Call& /*call*/) {
  // An empty optional means that no webhook is set. url is then written as empty text and
  // max_connections is left out, while the pending count is reported either way.
  const std::optional<WebhookRecord> webhook = state.delivery.webhook();
  JsonWriter w;
  w.beginObject().key("url").string(webhook ? webhook->url : std::string());
  w.key("has_custom_certificate").boolean(webhook && webhook->has_certificate);
  w.key("pending_update_count").integer(static_cast<std::int64_t>(state.delivery.pendingIDs().size()));
  // The two error members appear together or not at all; an empty last_error means that there is
  // nothing to report.
  if (webhook && !webhook->last_error.empty()) {
    w.key("last_error_date").integer(webhook->last_error_date);
    w.key("last_error_message").string(webhook->last_error);
  }
  if (webhook) {
    w.key("max_connections").integer(webhook->max_connections);
  }
  w.endObject();
  return Answer::ok(w.text());
}

// ---- file queries ---------------------------------------------------------------------

std::string_view fileDirectory(FileKind kind) {
  switch (kind) {
    case FileKind::Photo:
      return "photos";
    case FileKind::Audio:
      return "music";
    case FileKind::Document:
      return "documents";
    case FileKind::Sticker:
      return "stickers";
    case FileKind::Video:
      return "videos";
    case FileKind::VideoNote:
      return "video_notes";
    case FileKind::Voice:
      return "voice";
    case FileKind::Animation:
      return "animations";
  }
  return "files";
}

// The extension of a file's link path: a document's own when it is short letters and digits,
// else the one its bytes show, else none.
std::string fileExtension(const StoredFile& f) {
  if (f.kind == FileKind::Document) {
    // Only the part after the last dot counts: "a.tar.gz" gives ".gz" and "Report.PDF" keeps its
    // capitals. An extension longer than eight characters, or one with other characters in it, is
    // ignored and the bytes decide instead.
    const std::size_t dot = f.file_name.find_last_of('.');
    const std::string_view ext =
        dot == std::string::npos ? std::string_view{} : std::string_view(f.file_name).substr(dot + 1);
    if (!ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), isAlnum)) {
      return "." + std::string(ext);
    }
  }
  struct Row {
    std::string_view mime, ext;
  };
  static constexpr Row kExtensions[] = {
      {"image/jpeg", ".jpg"}, {"image/png", ".png"}, {"image/gif", ".gif"}, {"image/webp", ".webp"},
      {"audio/mpeg", ".mp3"}, {"audio/ogg", ".oga"}, {"video/mp4", ".mp4"}, {"application/pdf", ".pdf"},
  };
  // Looks at the bytes rather than at mime_type, which may only be what the sender declared. An
  // unknown signature matches no row, and the path then ends without an extension.
  const std::string_view sniffed = f.bytes ? sniffMimeType(*f.bytes) : std::string_view{};
  for (const Row& r : kExtensions) {
    if (r.mime == sniffed) {
      return std::string(r.ext);
    }
  }
  return "";
}

Answer getFile(State& state, const Call& call) {
  Params args(call);
  auto file_id = args.text("file_id");
  if (args.failed()) {
    return args.failure();
  }
  // Needed although this is a query: the first call for a file gives it a path and advances
  // next_file_number.
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  const auto it = store.files.find(file_id);
  if (it == store.files.end()) {
    return Answer::failure(badRequest("invalid file_id"));
  }
  StoredFile& f = it->second;
  if (f.size() > kMaxDownloadBytes) {
    return Answer::failure(badRequest("file is too big"));
  }
  // The path is named on the first query, as the service does; a file known only by its URL
  // was never fetched, so it has no size and no path.
  if (f.bytes && f.path.empty()) {
    // The number is shared by all kinds: with next_file_number at 3, a JPEG photo becomes
    // photos/file_3.jpg and the next file gets 4. The path is also entered in file_paths, which
    // leads back to the file id. Later calls find the path set and repeat it.
    f.path =
        std::string(fileDirectory(f.kind)) + "/file_" + std::to_string(store.next_file_number++) + fileExtension(f);
    store.file_paths.emplace(f.path, f.file_id);
  }
  JsonWriter w;
  w.beginObject().key("file_id").string(f.file_id).key("file_unique_id").string(f.unique_id);
  if (f.bytes) {
    w.key("file_size").integer(f.size()).key("file_path").string(f.path);
  }
  w.endObject();
  return Answer::ok(w.text());
}

Answer getUserProfilePhotos(State& state, const Call& call) {
  Params args(call);
  auto user = args.integer("user_id");
  auto offset = args.optionalInteger("offset", 0);
  auto limit = args.optionalInteger("limit", 100);
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  const Store& store = state.store;
  // A user must be known, from the start or through an update, before an empty list is answered;
  // an unknown id is an error.
  if (store.user(user) == nullptr) {
    return Answer::failure(badRequest("user not found"));
  }
  // Static, so that the reference below can refer to it without a copy of the picture lists.
  static const std::vector<std::vector<std::string>> kNone;
  // Only the chat's user has pictures; the bot and the users updates brought have none.
  const auto& pictures = user == state.options.ChatID ? store.profile_photos : kNone;
  // The offset is brought into 0..size, so one past the end gives an empty page, not an error.
  // With 5 pictures, offset 3 and limit 10, first is 3 and end is 5; total_count still says 5.
  const auto first =
      static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(pictures.size())));
  const std::size_t end =
      std::min(pictures.size(), first + static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 100)));
  JsonWriter w;
  w.beginObject().key("total_count").integer(static_cast<std::int64_t>(pictures.size())).key("photos").beginArray();
  for (std::size_t i = first; i < end; ++i) {
    w.beginArray();
    // Each picture is a list of file ids, one per size. An id that is no longer in store.files is
    // left out, and the picture's array is still written.
    for (const std::string& id : pictures[i]) {
      const auto it = store.files.find(id);
      if (it == store.files.end()) {
        continue;
      }
      const StoredFile& f = it->second;
      w.beginObject().key("file_id").string(f.file_id).key("file_unique_id").string(f.unique_id);
      w.key("file_size").integer(f.size()).key("width").integer(f.width).key("height").integer(f.height).endObject();
    }
    w.endArray();
  }
  w.endArray().endObject();
  return Answer::ok(w.text());
}

// ---- edits and deletions --------------------------------------------------------------

// The id of the message an edit names by chat_id and message_id. The service sends no
// inline messages, so one named by inline_message_id is never found.
struct Edited {
  std::int64_t chat = 0, id = 0;
};

Result<Edited> editedMessageID(const State& state, const Call& call) {
  // A non-empty inline_message_id settles the matter before chat_id and message_id are read, so
  // errors in those are not reported.
  if (const std::string* inline_id = call.find("inline_message_id"); inline_id != nullptr && !inline_id->empty()) {
    return {{}, badRequest("message to edit not found")};
  }
  auto [chat, chat_err] = readChat(state, call, "chat_id");
  if (chat_err) {
    return {{}, chat_err};
  }
  auto [id, id_err] = call.integer("message_id");
  return {{chat, id}, id_err};
}

// An edit's reply_markup: an inline keyboard's JSON, or "" when absent, which removes the
// keyboard the message had.
Result<std::string> readEditMarkup(const Call& call) {
  auto markup = readReplyMarkup(call);
  const std::string* v = call.find("reply_markup");
  // Empty markup has two causes: none was sent, which is fine and removes the keyboard, or a valid
  // markup of another type was sent, which an edit refuses. Looking at the parameter once more
  // tells them apart.
  if (!markup.error && markup.value.empty() && v != nullptr && !v->empty()) {
    return {{}, badRequest("inline keyboard expected")};
  }
  return markup;
}

// Covers the text, the caption, their entities and the keyboard. edit compares content_json and
// live_until in addition.
bool sameContent(const StoredMessage& a, const StoredMessage& b) {
  return a.text == b.text && a.entities_json == b.entities_json && a.caption == b.caption &&
         a.caption_entities_json == b.caption_entities_json && a.reply_markup_json == b.reply_markup_json;
}

// Edits message `id` with `change` under the lock and answers the edited message. `change`
// may refuse; an edit that leaves the content as it was is refused as the service does.
template <class Change>
Answer edit(State& state, Edited which, Change&& change) {
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  StoredMessage* found = store.message(which.chat, which.id);
  if (found == nullptr) {
    return Answer::failure(badRequest("message to edit not found"));
  }
  StoredMessage& m = *found;
  // A forward made by the bot has from_bot or forwarded set to bar it: the content belongs to the
  // original, so it cannot be edited even though the bot sent it.
  if (!m.from_bot || m.forwarded) {
    return Answer::failure(badRequest("message can't be edited"));
  }
  // The change is applied to a copy. If it refuses, or alters nothing, the stored message is still
  // exactly as before.
  StoredMessage edited = m;
  if (Error err = change(edited)) {
    return Answer::failure(err);
  }
  // live_until is part of the comparison so that stopping a live location counts as a change even
  // when content and keyboard stay the same.
  if (sameContent(edited, m) && edited.content_json == m.content_json && edited.live_until == m.live_until) {
    return Answer::failure(badRequest(
        "message is not modified: specified new message content and reply markup are exactly the same as a current "
        "content and reply markup of the message"));
  }
  // Set after the comparison. The copy then replaces the stored message in place, so its id and
  // its position in the store do not change.
  edited.edit_date = unixNow();
  m = std::move(edited);
  JsonWriter w;
  writeMessage(w, state.options, store, m);
  return Answer::ok(w.text());
}

Answer editMessageText(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  if (args.failed()) {
    return args.failure();
  }
  const std::string* raw = call.find("text");
  if (raw == nullptr || raw->empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  const FormattedText text = args.take(readFormatted(call, "text", kMaxTextLength, "message is too long"));
  if (args.failed()) {
    return args.failure();
  }
  // Markup alone can format to nothing. Without this test the edit would store an empty text, and
  // a later text edit of the message would be refused.
  if (text.text.empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  args.optionalFlag("disable_web_page_preview", false);
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&](StoredMessage& m) {
    // Only a message that has text can get new text; a photo or a location has none and is refused
    // here, not turned into a text message.
    if (m.text.empty()) {
      return badRequest("there is no text in the message to edit");
    }
    m.text = text.text;
    m.entities_json = entitiesJSON(text.entities);
    // The markup is replaced in each edit, also when none was sent: the keyboard stays only if the
    // call repeats it.
    m.reply_markup_json = markup;
    return Error();
  });
}

Answer editMessageCaption(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  // An empty caption removes the one the message had.
  const FormattedText caption =
      args.take(readFormatted(call, "caption", kMaxCaptionLength, "message caption is too long"));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&](StoredMessage& m) {
    // The flag, not the present caption, decides. A photo sent without a caption can therefore
    // receive one, while a text or a sticker cannot.
    if (!m.takes_caption) {
      return badRequest("there is no caption in the message to edit");
    }
    m.caption = caption.text;
    m.caption_entities_json = entitiesJSON(caption.entities);
    m.reply_markup_json = markup;
    return Error();
  });
}

// Changes nothing but the keyboard. Without reply_markup it removes the one there is; if there was
// none, edit refuses the call as not modified.
Answer editMessageReplyMarkup(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&](StoredMessage& m) {
    m.reply_markup_json = markup;
    return Error();
  });
}

// Removes a message and its pin.
void eraseMessage(Store& store, std::int64_t chat, std::int64_t id) {
  // Erases by id alone, so callers first make sure under the lock that the chat holds the message.
  // Files stay in the store, and an id that was not pinned is no error.
  store.messages.erase(id);
  std::erase(store.chats[chat].pinned, id);
}

Answer deleteMessage(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  if (state.store.message(chat, id) == nullptr) {
    return Answer::failure(badRequest("message to delete not found"));
  }
  eraseMessage(state.store, chat, id);
  return Answer::ok("true");
}

// ---- albums, copies, media edits, live locations --------------------------------------

// The file kind of an InputMedia's "type".
std::optional<FileKind> mediaKind(std::string_view type) {
  if (type == "photo") return FileKind::Photo;
  if (type == "video") return FileKind::Video;
  if (type == "document") return FileKind::Document;
  if (type == "audio") return FileKind::Audio;
  if (type == "animation") return FileKind::Animation;
  // Kinds that cannot appear in a media record, such as "sticker" and "voice", end here and are
  // refused by readMediaItem.
  return std::nullopt;
}

// One InputMedia record read: its kind, its file and its caption.
struct MediaItem {
  FileKind kind = FileKind::Photo;
  PendingFile file;
  FormattedText caption;
};

Result<MediaItem> readMediaItem(const Call& call, simdjson::dom::element item) {
  std::string_view type, media;
  if (item["type"].get(type) != simdjson::SUCCESS || item["media"].get(media) != simdjson::SUCCESS) {
    return {{}, badRequest("can't parse InputMedia JSON object")};
  }
  const std::optional<FileKind> kind = mediaKind(type);
  if (!kind) {
    return {{}, badRequest("unsupported media type \"" + std::string(type) + "\"")};
  }
  MediaItem out{.kind = *kind};
  // source may point at this string, so it has to live until readFile returns. readFile copies the
  // id or URL it keeps, and nothing refers to the string after that.
  const std::string text(media);
  FileSource source;
  constexpr std::string_view kAttach = "attach://";
  if (text.starts_with(kAttach)) {
    source.part = call.file(std::string_view(text).substr(kAttach.size()));
    if (source.part == nullptr) {
      return {{},
              badRequest("file must be uploaded as the part \"" + text.substr(kAttach.size()) + "\" of the request")};
    }
  } else {
    source.text = &text;
  }
  // An empty Given is passed: width, height or duration stated inside the record are not applied,
  // and the file shows what its bytes say.
  auto [file, file_err] = readFile(*kind, source, Given{}, "media");
  if (file_err) {
    return {{}, file_err};
  }
  out.file = std::move(file);
  std::string_view caption;
  if (item["caption"].get(caption) == simdjson::SUCCESS && !caption.empty()) {
    std::string_view mode;
    // The mode comes from the record itself, not from the call's parse_mode, so each item of an
    // album can use its own. A missing or non-string mode counts as none.
    if (item["parse_mode"].get(mode) != simdjson::SUCCESS) {
      mode = {};
    }
    auto formatted = formatText(caption, mode);
    if (formatted.error) {
      return {{}, formatted.error};
    }
    if (utf16Length(formatted.value.text) > kMaxCaptionLength) {
      return {{}, badRequest("message caption is too long")};
    }
    out.caption = std::move(formatted.value);
  }
  return {std::move(out), {}};
}

// Fills `m` with the media item's file (stored now) and caption; under the lock.
Error fillMedia(Store& store, StoredMessage& m, MediaItem& item) {
  // Comes first because it can refuse; the message is changed only once the file has been kept or
  // found.
  auto [file, err] = keepFile(store, item.kind, item.file);
  if (err) {
    return err;
  }
  const StoredFile shown = *file;
  m.content_json = members([&](JsonWriter& w) { writeFileRecord(w.key(fieldName(item.kind)), shown); });
  // Replaces the old caption even with an empty one, so editMessageMedia without a caption in its
  // record removes what was there.
  m.caption = item.caption.text;
  m.caption_entities_json = entitiesJSON(item.caption.entities);
  m.takes_caption = true;
  return {};
}

// 2 to 10 photos and videos, or documents, or audio files; the messages share a media_group_id.
Answer sendMediaGroup(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // Declared at this level because the array refers to the parser's memory and is walked further
  // down.
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  const std::string* media = call.find("media");
  if (media == nullptr || parser.parse(*media).get(list) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse media JSON array"));
  }
  if (list.size() < 2 || list.size() > 10) {
    return Answer::failure(badRequest("wrong number of media in the album: it must hold 2 to 10"));
  }
  std::vector<MediaItem> items;
  // Items are read and checked without the lock, uploads included. The first bad one ends the call
  // before the store has been touched.
  for (simdjson::dom::element item : list) {
    auto read = args.take(readMediaItem(call, item));
    if (args.failed()) {
      return args.failure();
    }
    items.push_back(std::move(read));
  }
  // True when the kind occurs together with another one: a document next to a photo mixes, two
  // documents do not. Photos and videos have no such test, so they may be combined freely.
  const auto mixes = [&](FileKind kind) {
    return std::any_of(items.begin(), items.end(), [&](const MediaItem& i) { return i.kind == kind; }) &&
           std::any_of(items.begin(), items.end(), [&](const MediaItem& i) { return i.kind != kind; });
  };
  if (mixes(FileKind::Document) || mixes(FileKind::Audio) ||
      std::any_of(items.begin(), items.end(), [](const MediaItem& i) { return i.kind == FileKind::Animation; })) {
    return Answer::failure(
        badRequest("documents and audio files can be only grouped with their own kind; "
                   "photos only with videos"));
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  args.keep(checkThread(store, out.chat, out.thread));
  if (args.failed()) {
    return args.failure();
  }
  // An album does not pass through commit, so the topic and reply checks are repeated here, with
  // the same refusals and the same effect of reply_anyway.
  if (out.reply_to != 0 && store.message(out.chat, out.reply_to) == nullptr && !out.reply_anyway) {
    return Answer::failure(badRequest("message to be replied not found"));
  }
  const std::string group = std::to_string(13000000000000000 + store.next_media_group++);
  // The messages are completed here first and receive ids only after all items have succeeded, so
  // a refused item leaves no part of the album in the chat.
  std::vector<StoredMessage> made;
  for (MediaItem& item : items) {
    StoredMessage m{.chat_id = out.chat, .thread_id = out.thread, .media_group_id = group};
    // With reply_anyway an unknown message can reach this point; the album is then sent without
    // reply_to.
    if (out.reply_to != 0 && store.message(out.chat, out.reply_to) != nullptr) {
      m.reply_to = out.reply_to;
    }
    args.keep(fillMedia(store, m, item));
    if (args.failed()) {
      return args.failure();
    }
    made.push_back(std::move(m));
  }
  JsonWriter w;
  w.beginArray();
  // The lock is still held, so the album's messages get consecutive ids in the order of the list.
  for (StoredMessage& m : made) {
    m.id = store.next_message_id++;
    m.date = unixNow();
    writeMessage(w, state.options, store, store.messages.emplace(m.id, std::move(m)).first->second);
  }
  w.endArray();
  return Answer::ok(w.text());
}

// A new message with `original`'s content: a forward names the first sender, a copy does not and keeps the markup.
StoredMessage copyOf(const StoredMessage& original, bool forward) {
  // Only content is taken over. Chat, thread, reply, album, id and date are left unset, and the
  // caller has to fill them in for the new place.
  StoredMessage m{.text = original.text,
                  .entities_json = original.entities_json,
                  .caption = original.caption,
                  .caption_entities_json = original.caption_entities_json,
                  .content_json = original.content_json,
                  .takes_caption = original.takes_caption,
                  .poll_id = original.poll_id};
  if (forward) {
    m.forwarded = true;
    m.forward_from_bot = original.forwarded ? original.forward_from_bot : original.from_bot;
    m.forward_date = original.forwarded ? original.forward_date : original.date;
  } else {
    m.reply_markup_json = original.reply_markup_json;
  }
  return m;
}

// copyMessage: a new message of the bot's with the original's content, the caption replaced
// when one is given; answers its MessageId.
Answer copyMessage(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  auto from_chat = args.take(readChat(state, call, "from_chat_id"));
  auto id = args.integer("message_id");
  auto caption = args.take(readFormatted(call, "caption", kMaxCaptionLength, "message caption is too long"));
  if (args.failed()) {
    return args.failure();
  }
  // Presence decides, not content: an empty caption parameter removes the caption, while leaving
  // the parameter out keeps the original's.
  const bool new_caption = call.find("caption") != nullptr;
  const Answer sent =
      commit(state, out, {}, [&, &from_chat = from_chat, &id = id, &caption = caption](Store& store, StoredMessage& m) {
        const StoredMessage* original = store.message(from_chat, id);
        if (original == nullptr) {
          return badRequest("message to copy not found");
        }
        // The copy will replace the whole message that commit prepared, so the fields commit has
        // already set must be carried over first; without that the chat id would be lost.
        StoredMessage copy = copyOf(*original, false);
        copy.chat_id = m.chat_id;  // as commit read them from the call
        copy.thread_id = m.thread_id;
        copy.reply_to = m.reply_to;
        // A keyboard given in the call wins; otherwise the copy keeps the one copyOf took from the
        // original.
        if (!m.reply_markup_json.empty()) {
          copy.reply_markup_json = m.reply_markup_json;
        }
        m = std::move(copy);
        // A caption given for a message that takes none, such as a text, is ignored without an
        // error.
        if (new_caption && m.takes_caption) {
          m.caption = caption.text;
          m.caption_entities_json = entitiesJSON(caption.entities);
        }
        return Error();
      });
  if (sent.status != 200) {
    return sent;
  }
  // commit answers the full message, but this method returns only its id, so the id is read back
  // from the answer's JSON. Refusals have been passed on unchanged just above.
  simdjson::dom::parser parser;
  std::int64_t new_id = 0;
  if (parser.parse(sent.body)["result"]["message_id"].get(new_id) != simdjson::SUCCESS) {
    return Answer::failure(500, "Internal Server Error");
  }
  return Answer::ok("{\"message_id\":" + std::to_string(new_id) + "}");
}

// copyMessages and forwardMessages: the messages of message_ids that the source chat holds,
// in increasing order; an album stays one album.
Answer copyOrForwardMany(State& state, const Call& call, bool forward) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto from_chat = args.take(readChat(state, call, "from_chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  const std::string* text = call.find("message_ids");
  if (text == nullptr || parser.parse(*text).get(list) != simdjson::SUCCESS || list.size() == 0 || list.size() > 100) {
    return Answer::failure(badRequest("message_ids must be a JSON array of 1 to 100 message identifiers"));
  }
  std::vector<std::int64_t> ids;
  for (simdjson::dom::element e : list) {
    std::int64_t id = 0;
    // Elements that are not integers are dropped, not refused. [7, "x", 3, 7] becomes 3, 7 after
    // sorting and removing duplicates; a list with no integer at all ends as "not found" below.
    if (e.get(id) == simdjson::SUCCESS) {
      ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // For forwards remove_caption is not even read, so it has no effect there.
  const bool drop_caption = !forward && call.optionalFlag("remove_caption", false).value;
  auto thread = args.optionalInteger("message_thread_id", 0);
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  args.keep(checkThread(store, chat, thread));
  if (args.failed()) {
    return args.failure();
  }
  std::vector<StoredMessage> made;
  std::map<std::string, std::string> groups;  // the source album -> the new one
  for (const std::int64_t id : ids) {
    const StoredMessage* original = store.message(from_chat, id);
    // Missing messages are passed over and the others still go through. The call fails only when
    // none of them is found.
    if (original == nullptr) {
      continue;
    }
    StoredMessage m = copyOf(*original, forward);
    m.chat_id = chat;
    m.thread_id = thread;
    if (!original->media_group_id.empty()) {
      // The first message of a source album creates the new group id; emplace then finds that
      // entry for the rest of the album. The counter thus advances once per album, and messages of
      // two albums in one call do not merge.
      auto [it, fresh] = groups.emplace(original->media_group_id, "");
      if (fresh) {
        it->second = std::to_string(13000000000000000 + store.next_media_group++);
      }
      m.media_group_id = it->second;
    }
    if (drop_caption) {
      m.caption.clear();
      m.caption_entities_json.clear();
    }
    made.push_back(std::move(m));
  }
  if (made.empty()) {
    return Answer::failure(badRequest(forward ? "message to forward not found" : "message to copy not found"));
  }
  JsonWriter w;
  w.beginArray();
  // Follows the order of the sorted ids, so new ids rise in the same order as the originals did.
  for (StoredMessage& m : made) {
    m.id = store.next_message_id++;
    m.date = unixNow();
    w.beginObject().key("message_id").integer(m.id).endObject();
    store.messages.emplace(m.id, std::move(m));
  }
  w.endArray();
  return Answer::ok(w.text());
}

Answer copyMessages(State& state, const Call& call) { return copyOrForwardMany(state, call, false); }
Answer forwardMessages(State& state, const Call& call) { return copyOrForwardMany(state, call, true); }

Answer deleteMessages(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  const std::string* text = call.find("message_ids");
  if (text == nullptr || parser.parse(*text).get(list) != simdjson::SUCCESS || list.size() == 0 || list.size() > 100) {
    return Answer::failure(badRequest("message_ids must be a JSON array of 1 to 100 message identifiers"));
  }
  std::lock_guard lock(state.mutex);
  bool any = false;
  for (simdjson::dom::element e : list) {
    std::int64_t id = 0;
    // Checked one by one against the current store. An unknown id or a second mention of the same
    // one is skipped, and the call succeeds if at least one message was deleted.
    if (e.get(id) == simdjson::SUCCESS && state.store.message(chat, id) != nullptr) {
      eraseMessage(state.store, chat, id);
      any = true;
    }
  }
  if (!any) {
    return Answer::failure(badRequest("message to delete not found"));
  }
  return Answer::ok("true");
}

// editMessageMedia: a file message's file replaced by the media record's, its caption by the record's.
Answer editMessageMedia(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  if (args.failed()) {
    return args.failure();
  }
  simdjson::dom::parser parser;
  simdjson::dom::element media;
  const std::string* text = call.find("media");
  if (text == nullptr || parser.parse(*text).get(media) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse InputMedia JSON object"));
  }
  // The file and caption are read and checked before the lock; edit then only stores them. The
  // record has the same form as an album item.
  auto item = args.take(readMediaItem(call, media));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&, &item = item](StoredMessage& m) {
    if (!m.takes_caption) {  // a text, a location, a sticker, ...: no media to replace
      return badRequest("there is no media in the message to edit");
    }
    // Runs under the lock that edit holds, as keepFile requires. Since it keeps takes_caption set,
    // the message's media can be replaced again later.
    if (Error err = fillMedia(state.store, m, item)) {
      return err;
    }
    m.reply_markup_json = markup;
    return Error();
  });
}

// The live location a message shows, when it still is live.
bool isLive(const StoredMessage& m) { return m.live_until != 0 && m.live_until > unixNow(); }

Answer editMessageLiveLocation(State& state, const Call& call) {
  // A new point is required; the period cannot be changed here and is carried over from the stored
  // message.
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  auto point = args.take(readPoint(call));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&, &point = point](StoredMessage& m) {
    // Covers both a message that was never live, whose live_until is 0, and one whose time has run
    // out.
    if (!isLive(m)) {
      return badRequest("message can't be edited");
    }
    // Rebuilds the period to echo from the stored end and the sending date: 1060 - 1000 gives 60,
    // no matter how much of it has passed. The endless value is mapped back to 0x7FFFFFFF.
    const std::int64_t left = m.live_until == INT64_MAX ? 0x7FFFFFFF : m.live_until - m.date;
    m.content_json = members([&](JsonWriter& w) {
      w.key("location").beginObject().key("latitude").real(point.latitude).key("longitude").real(point.longitude);
      w.key("live_period").integer(left).endObject();
    });
    m.reply_markup_json = markup;
    return Error();
  });
}

Answer stopMessageLiveLocation(State& state, const Call& call) {
  Params args(call);
  const Edited id = args.take(editedMessageID(state, call));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&](StoredMessage& m) {
    if (!isLive(m)) {
      return badRequest("message can't be edited");
    }
    // This alone makes the edit count as a modification and stops further updates; the last point
    // stays visible in the content.
    m.live_until = 0;
    m.reply_markup_json = markup;
    return Error();
  });
}

// ---- pins, polls, reactions -----------------------------------------------------------

Answer pinChatMessage(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  if (state.store.message(chat, id) == nullptr) {
    return Answer::failure(badRequest("message to pin not found"));
  }
  std::vector<std::int64_t>& pinned = state.store.chats[chat].pinned;
  // Pinning a pinned message again moves it to the end. The end counts as the latest pin, which is
  // the one unpinChatMessage removes when no id is given.
  std::erase(pinned, id);
  pinned.push_back(id);
  return Answer::ok("true");
}

// unpinChatMessage: the message named, else the latest pinned one.
Answer unpinChatMessage(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.optionalInteger("message_id", 0);
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  std::vector<std::int64_t>& pinned = state.store.chats[chat].pinned;
  // Without an id and with nothing pinned the call still answers true; only naming a message that
  // is not pinned is an error.
  if (id == 0 && !pinned.empty()) {
    pinned.pop_back();
  } else if (id != 0 && std::erase(pinned, id) == 0) {
    return Answer::failure(badRequest("message to unpin not found"));
  }
  return Answer::ok("true");
}

Answer unpinAllChatMessages(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  // Succeeds also when nothing was pinned.
  state.store.chats[chat].pinned.clear();
  return Answer::ok("true");
}

// sendPoll: 2 to 12 options; a quiz names its correct options.
Answer sendPoll(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  const std::string* raw_question = call.find("question");
  if (raw_question == nullptr || raw_question->empty()) {
    return Answer::failure(badRequest("poll question must be non-empty"));
  }
  auto question = args.text("question");
  if (args.failed()) {
    return args.failure();
  }
  // Measured in UTF-16 units, like the 100 allowed for each option, and without any formatting
  // applied.
  if (utf16Length(question) > 300) {
    return Answer::failure(badRequest("poll question length must not exceed 300"));
  }
  StoredPoll poll;
  poll.question = question;
  simdjson::dom::parser parser;
  simdjson::dom::array options;
  const std::string* text = call.find("options");
  if (text == nullptr || parser.parse(*text).get(options) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse options JSON array"));
  }
  for (simdjson::dom::element o : options) {
    std::string_view option;
    if (o["text"].get(option) != simdjson::SUCCESS || option.empty() || utf16Length(option) > 100) {
      return Answer::failure(badRequest("poll options length must be 1 to 100"));
    }
    // The text is copied into the poll. That is necessary because the parser is used again below
    // for correct_option_ids, which invalidates the elements of options.
    poll.options.emplace_back(option);
  }
  if (poll.options.size() < 2) {
    return Answer::failure(badRequest("poll must have at least 2 option"));
  }
  if (poll.options.size() > 12) {
    return Answer::failure(badRequest("poll can't have more than 12 options"));
  }
  // One counter per option, at the same index. learnVote checks incoming options against the size
  // of this list, so the two must stay equally long.
  poll.votes.assign(poll.options.size(), 0);
  if (const std::string* type = call.find("type"); type != nullptr && !type->empty()) {
    if (*type != "regular" && *type != "quiz") {
      return Answer::failure(badRequest("wrong poll type specified"));
    }
    poll.type = *type;
  }
  poll.anonymous = call.optionalFlag("is_anonymous", true).value;
  poll.multiple = call.optionalFlag("allows_multiple_answers", false).value;
  poll.closed = call.optionalFlag("is_closed", false).value;
  if (const std::string* correct = call.find("correct_option_ids"); correct != nullptr && !correct->empty()) {
    simdjson::dom::array ids;
    // A list that is not a JSON array is passed over and leaves correct empty, which is an error
    // only for a quiz. Inside a valid array, one index outside the options refuses the call: with
    // 3 options 0 to 2 are allowed.
    if (parser.parse(*correct).get(ids) == simdjson::SUCCESS) {
      for (simdjson::dom::element e : ids) {
        std::int64_t c = 0;
        if (e.get(c) != simdjson::SUCCESS || c < 0 || c >= static_cast<std::int64_t>(poll.options.size())) {
          return Answer::failure(badRequest("wrong correct option identifier specified"));
        }
        poll.correct.push_back(c);
      }
    }
  }
  if (poll.type == "quiz" && poll.correct.empty()) {
    return Answer::failure(badRequest("correct option of the quiz must be specified"));
  }
  // The poll is stored inside fill, under commit's lock, so a send refused for its topic or reply
  // takes no poll number and leaves no poll without a message.
  return commit(state, out, {}, [&](Store& store, StoredMessage& m) {
    poll.id = std::to_string(5000000000000000000 + store.next_poll_number++);
    poll.chat_id = m.chat_id;
    poll.message_id = store.next_message_id;  // commit gives the message this id next
    // The link that stopPoll and copies use to find the poll. It is set before the poll is moved
    // into the store.
    m.poll_id = poll.id;
    store.polls.emplace(poll.id, std::move(poll));
    return Error();
  });
}

// stopPoll: closes the bot's poll and answers it as it ends.
Answer stopPoll(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  StoredMessage* m = store.message(chat, id);
  // The conditional keeps the poll lookup from touching a message that was not found. A forward
  // carries the same poll_id, so it is turned away explicitly in the next test.
  const auto poll = m == nullptr ? store.polls.end() : store.polls.find(m->poll_id);
  if (m == nullptr || poll == store.polls.end() || m->forwarded) {
    return Answer::failure(badRequest("message with poll to stop not found"));
  }
  if (!m->from_bot) {
    return Answer::failure(badRequest("message can't be edited"));
  }
  if (poll->second.closed) {
    return Answer::failure(badRequest("poll has already been closed"));
  }
  // From here on learnVote ignores answers to this poll, so the counts written below are the final
  // ones.
  poll->second.closed = true;
  m->reply_markup_json = markup;
  JsonWriter w;
  writePoll(w, poll->second);
  // The bot hears of its poll's new state, as it does from the service.
  JsonWriter update;
  update.beginObject().key("poll").raw(w.text()).endObject();
  // Goes to delivery directly, because pushUpdate would take state.mutex itself and it is held
  // here. The poll is already closed in the store when the bot can first see the update.
  state.delivery.push(update.text());
  return Answer::ok(w.text());
}

// setMessageReaction: the bot's reaction to a message of the chat, at most one; none clears it.
Answer setMessageReaction(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  if (args.failed()) {
    return args.failure();
  }
  // Stays empty when the parameter is absent, empty or "[]"; storing it then clears the earlier
  // reaction.
  std::string reactions;
  if (const std::string* text = call.find("reaction"); text != nullptr && !text->empty()) {
    simdjson::dom::parser parser;
    simdjson::dom::array list;
    if (parser.parse(*text).get(list) != simdjson::SUCCESS) {
      return Answer::failure(badRequest("can't parse reaction JSON array"));
    }
    if (list.size() > 1) {
      return Answer::failure(badRequest("REACTIONS_TOO_MANY"));
    }
    if (list.size() == 1) {
      // Turned into text while the parser is still alive, since list refers to the parser's memory
      // and both end with this block.
      reactions = simdjson::minify(list);
    }
  }
  std::lock_guard lock(state.mutex);
  StoredMessage* m = state.store.message(chat, id);
  if (m == nullptr) {
    return Answer::failure(badRequest("message to react not found"));
  }
  m->reactions_json = std::move(reactions);
  return Answer::ok("true");
}

// Ties the public method names to their handlers. A handler that is not listed here, or in another
// table that is searched, cannot be called.
constexpr Method kMethods[] = {
    {"getMe", &getMe},
    {"getUpdates", &getUpdates},
    {"sendMessage", &sendMessage},
    {"forwardMessage", &forwardMessage},
    {"sendLocation", &sendLocation},
    {"sendVenue", &sendVenue},
    {"sendContact", &sendContact},
    {"sendChatAction", &sendChatAction},
    {"answerCallbackQuery", &answerCallbackQuery},
    {"sendPhoto", &sendFileOf<FileKind::Photo>},
    {"sendAudio", &sendFileOf<FileKind::Audio>},
    {"sendDocument", &sendFileOf<FileKind::Document>},
    {"sendSticker", &sendFileOf<FileKind::Sticker>},
    {"sendVideo", &sendFileOf<FileKind::Video>},
    {"sendVideoNote", &sendFileOf<FileKind::VideoNote>},
    {"sendVoice", &sendFileOf<FileKind::Voice>},
    {"sendAnimation", &sendFileOf<FileKind::Animation>},
    {"setWebhook", &setWebhook},
    {"deleteWebhook", &deleteWebhook},
    {"getWebhookInfo", &getWebhookInfo},
    {"getFile", &getFile},
    {"getUserProfilePhotos", &getUserProfilePhotos},
    {"editMessageText", &editMessageText},
    {"editMessageCaption", &editMessageCaption},
    {"editMessageReplyMarkup", &editMessageReplyMarkup},
    {"deleteMessage", &deleteMessage},
    {"deleteMessages", &deleteMessages},
    {"answerInlineQuery", &answerInlineQuery},
    {"sendMediaGroup", &sendMediaGroup},
    {"copyMessage", &copyMessage},
    {"copyMessages", &copyMessages},
    {"forwardMessages", &forwardMessages},
    {"editMessageMedia", &editMessageMedia},
    {"editMessageLiveLocation", &editMessageLiveLocation},
    {"stopMessageLiveLocation", &stopMessageLiveLocation},
    {"pinChatMessage", &pinChatMessage},
    {"unpinChatMessage", &unpinChatMessage},
    {"unpinAllChatMessages", &unpinAllChatMessages},
    {"sendPoll", &sendPoll},
    {"stopPoll", &stopPoll},
    {"setMessageReaction", &setMessageReaction},
};

}  // namespace

// The result is inserted as it is, without a check, so the caller must pass one complete JSON
// value.
Answer Answer::ok(std::string_view result_json) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).key("result").raw(result_json).endObject();
  return {200, w.take()};
}

Answer Answer::ok(std::string_view result_json, std::string_view description) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).key("result").raw(result_json);
  w.key("description").string(description).endObject();
  return {200, w.take()};
}

// The status is used twice, as the status of the answer and as error_code in the body, so the two
// agree.
Answer Answer::failure(int status, std::string_view description) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(false).key("error_code").integer(status);
  w.key("description").string(description).endObject();
  return {status, w.take()};
}

// An error that carries no status, reported as 0, is answered with 400.
Answer Answer::failure(const Error& err) { return failure(err.status() != 0 ? err.status() : 400, err.message()); }

// Returns the first field of that name, or null when there is none. A field that is present but
// empty gives a pointer to empty text, and setWebhook and copyMessage rely on the difference. The
// pointer is good only as long as the Call.
const std::string* Call::find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (k == name) {
      return &v;
    }
  }
  return nullptr;
}

// Also returns the first match; fileSource counts the parts itself to notice duplicates.
const UploadedFile* Call::file(std::string_view name) const {
  for (const UploadedFile& f : files_) {
    if (f.field == name) {
      return &f;
    }
  }
  return nullptr;
}

// For required text: absent and empty give the same error, and text that is not valid UTF-8 is
// refused, so what is stored can be written out unchanged.
Result<std::string> Call::text(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {{}, fieldError(name, "is empty")};
  }
  if (!isValidUTF8(*v)) {
    return {{}, badRequest("strings must be encoded in UTF-8")};
  }
  return {*v, {}};
}

Result<std::int64_t> Call::integer(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {0, fieldError(name, "is empty")};
  }
  return parseInteger(name, *v);
}

// The fallback stands in for an absent or empty value only. A malformed number is an error and
// does not quietly turn into the fallback.
Result<std::int64_t> Call::optionalInteger(std::string_view name, std::int64_t fallback) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {fallback, {}};
  }
  return parseInteger(name, *v);
}

// Does not fail: text that readFlag does not know counts as false even when the fallback is true.
// is_anonymous sent as "maybe" gives false, while leaving it out gives true.
Result<bool> Call::optionalFlag(std::string_view name, bool fallback) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {fallback, {}};
  }
  return {readFlag(*v), {}};
}

Result<double> Call::real(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {0, fieldError(name, "is empty")};
  }
  double value = 0;
  const char* end = v->data() + v->size();
  // from_chars also reads "nan" and "inf", which are no coordinates; a "+" or a space it refuses.
  auto [ptr, ec] = std::from_chars(v->data(), end, value);
  // The end test refuses trailing characters such as "12abc", and a value too large for a double
  // is refused through ec. Exponents are accepted, so "1e2" is 100.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
    return {0, fieldError(name, "must be a number")};
  }
  return {value, {}};
}

namespace {

// Keeps a user an update names, so the service can name them back.
void learnUser(Store& store, simdjson::dom::element user) {
  std::int64_t id = 0;
  std::string_view first_name;
  // The last test makes this a first-come record: names are not updated when the same user appears
  // again with other details.
  if (user["id"].get(id) != simdjson::SUCCESS || user["first_name"].get(first_name) != simdjson::SUCCESS ||
      store.users.contains(id)) {
    return;
  }
  StoredUser u{.id = id, .first_name = std::string(first_name)};
  bool is_bot = false;
  if (user["is_bot"].get(is_bot) == simdjson::SUCCESS) {
    u.is_bot = is_bot;
  }
  std::string_view username;
  if (user["username"].get(username) == simdjson::SUCCESS) {
    u.username = std::string(username);
  }
  store.users.emplace(id, std::move(u));
}

// Stores a message an update brings into one of the service's chats, so the bot can reply
// to it, edit or forward it; a message id the chat already holds is left as it is.
void learnMessage(const State& state, Store& store, simdjson::dom::object message) {
  // Both numbers must be read before the message can be placed; a message without a usable chat or
  // id is dropped as a whole, including its sender.
  std::int64_t message_id = 0;
  std::int64_t chat_id = 0;
  if (message["message_id"].get(message_id) != simdjson::SUCCESS || message_id <= 0 ||
      message["chat"]["id"].get(chat_id) != simdjson::SUCCESS || !state.hasChat(chat_id) ||
      store.messages.contains(message_id)) {
    return;
  }
  StoredMessage m{.id = message_id, .chat_id = chat_id, .date = unixNow(), .from_bot = false};
  std::int64_t number = 0;
  if (message["date"].get(number) == simdjson::SUCCESS) {
    m.date = number;
  }
  // number is reused for several members, which works because each value is read and consumed
  // within its own condition.
  if (message["message_thread_id"].get(number) == simdjson::SUCCESS) {
    m.thread_id = number;
  }
  if (simdjson::dom::element from; message["from"].get(from) == simdjson::SUCCESS) {
    learnUser(store, from);
    if (from["id"].get(number) == simdjson::SUCCESS) {
      // Compared with the bot's id so that a pushed message of the bot itself can be edited like
      // one it sent through commit.
      m.from_bot = number == state.options.BotID;
      m.from_user = number;
    }
  }
  if (message["reply_to_message"]["message_id"].get(number) == simdjson::SUCCESS) {
    m.reply_to = number;
  }
  std::string members;
  for (auto [key, value] : message) {
    std::string_view text;
    if (key == "text" && value.get(text) == simdjson::SUCCESS) {
      m.text = std::string(text);
    } else if (key == "caption" && value.get(text) == simdjson::SUCCESS) {
      m.caption = std::string(text);
      // A caption marks the message as one whose caption can be edited. A pushed photo without a
      // caption does not get the flag from this branch.
      m.takes_caption = true;
    } else if (key == "entities") {
      m.entities_json = simdjson::minify(value);
    } else if (key == "caption_entities") {
      m.caption_entities_json = simdjson::minify(value);
    } else if (key == "media_group_id" && value.get(text) == simdjson::SUCCESS) {
      m.media_group_id = std::string(text);
    } else if (key != "message_id" && key != "date" && key != "chat" && key != "from" && key != "reply_to_message" &&
               key != "message_thread_id" && key != "is_topic_message") {
      // A small writer per member: the key is escaped by JsonWriter, the value is put in as
      // minified JSON, and the braces are cut off so that the pieces can be joined with commas.
      JsonWriter w;
      w.beginObject().key(key).raw(simdjson::minify(value));
      const std::string object = w.endObject().take();
      members += (members.empty() ? "" : ",") + object.substr(1, object.size() - 2);
    }
  }
  m.content_json = std::move(members);
  // Without this the next message from the bot could be given an id that a pushed message already
  // holds, and emplace would then keep the old one.
  store.next_message_id = std::max(store.next_message_id, message_id + 1);
  store.messages.emplace(message_id, std::move(m));
}

// A vote an update brings for one of the bot's polls: counted, a user's earlier vote replaced.
void learnVote(Store& store, simdjson::dom::object answer) {
  std::string_view poll_id;
  simdjson::dom::array options;
  if (answer["poll_id"].get(poll_id) != simdjson::SUCCESS || answer["option_ids"].get(options) != simdjson::SUCCESS) {
    return;
  }
  const auto it = store.polls.find(std::string(poll_id));
  if (it == store.polls.end() || it->second.closed) {
    return;
  }
  StoredPoll& poll = it->second;
  std::int64_t user = 0;
  if (answer["user"]["id"].get(user) != simdjson::SUCCESS) {
    if (answer["voter_chat"]["id"].get(user) != simdjson::SUCCESS) {
      user = 0;
    }
  }
  // operator[] creates an empty choice for someone who votes for the first time, so the code below
  // needs no separate case: nothing is taken back, and the voter is counted at the end.
  std::vector<std::int64_t>& chosen = store.poll_voters[poll.id][user];
  // Takes back the earlier choice option by option; a poll with multiple answers can hold several
  // here, but the voter is subtracted only once.
  for (const std::int64_t option : chosen) {
    --poll.votes[static_cast<std::size_t>(option)];
  }
  if (!chosen.empty()) {
    --poll.total_voters;
  }
  chosen.clear();
  for (simdjson::dom::element o : options) {
    std::int64_t option = 0;
    // The upper bound is the number of counters, so an index accepted here can be used without a
    // check when the vote is replaced later.
    if (o.get(option) == simdjson::SUCCESS && option >= 0 && option < static_cast<std::int64_t>(poll.votes.size())) {
      ++poll.votes[static_cast<std::size_t>(option)];
      chosen.push_back(option);
    }
  }
  if (!chosen.empty()) {
    ++poll.total_voters;
  }
}

}  // namespace

std::int64_t pushUpdate(State& state, std::string_view update_json) {
  // Parsed ahead of the lock, and kept for the whole function because update points into the
  // parser's memory.
  simdjson::dom::parser parser;
  simdjson::dom::object update;
  const bool parsed = update_json.size() <= UpdateDelivery::kMaxUpdateBytes &&
                      parser.parse(update_json.data(), update_json.size()).get(update) == simdjson::SUCCESS;
  std::lock_guard lock(state.mutex);
  // Under state.mutex, so what the update holds is stored when the bot can first see it.
  const std::int64_t id = state.delivery.push(update_json);
  // A negative id means that the update was not taken, so nothing may be learned from it. A text
  // that push took but that did not parse here returns its id without teaching anything.
  if (id < 0 || !parsed) {
    return id;
  }
  Store& store = state.store;
  for (auto [kind, object] : update) {
    // Done for each kind of update before the branches, so the sender is known even when no branch
    // below handles the kind.
    if (simdjson::dom::element from; object["from"].get(from) == simdjson::SUCCESS) {
      learnUser(store, from);
    }
    std::string_view query_id;
    if (kind == "callback_query" && object["id"].get(query_id) == simdjson::SUCCESS) {
      // answerCallbackQuery and answerInlineQuery erase these ids, so a query that was not pushed,
      // or was already answered, is refused.
      store.callback_ids.emplace(query_id);
    } else if (kind == "inline_query" && object["id"].get(query_id) == simdjson::SUCCESS) {
      store.inline_ids.emplace(query_id);
    } else if (kind == "message" || kind == "channel_post" || kind == "business_message") {
      if (simdjson::dom::object message; object.get(message) == simdjson::SUCCESS) {
        learnMessage(state, store, message);
      }
    } else if (kind == "chat_join_request") {
      std::int64_t chat = 0;
      std::int64_t user = 0;
      if (object["chat"]["id"].get(chat) == simdjson::SUCCESS && object["from"]["id"].get(user) == simdjson::SUCCESS &&
          store.chats.contains(chat)) {
        // Keeps one entry per user in the chat; a repeated request only renews its time.
        store.chats[chat].join_requests[user] = unixNow();
      }
    } else if (kind == "poll_answer") {
      if (simdjson::dom::object answer; object.get(answer) == simdjson::SUCCESS) {
        learnVote(store, answer);
      }
    }
  }
  return id;
}

// Surrounding spaces and letter case do not matter: " Yes " is true. Other text, such as "on" or
// "2", is false rather than an error.
bool readFlag(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isSpace(text.back())) {
    text.remove_suffix(1);
  }
  const std::string flag = lowerCase(text);
  return flag == "true" || flag == "yes" || flag == "1";
}

std::span<const Method> methods() { return kMethods; }

// Compares names exactly, including case, and returns null for an unknown one. The pointer leads
// into the table, so the table must outlive its use.
const Method* findMethod(std::span<const Method> table, std::string_view name) {
  for (const auto& m : table) {
    if (m.name == name) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace larkwire::standin::detail
