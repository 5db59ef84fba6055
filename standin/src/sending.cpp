// What every sending method reads (chat, topic, reply, markup, formatted text) and how a
// new message of the bot's is stored; getMe and the plain sending methods.
#include "sending.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "bad_request.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "schema.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

// An optional text field: "" when absent; it must be UTF-8.
Result<std::string> optionalText(const Call& call, std::string_view name) {
  const std::string* v = call.find(name);
  // Absent and empty are treated alike, so callers need only test the value for emptiness.
  if (v == nullptr || v->empty()) {
    return {};
  }
  return call.text(name);
}

// `name` must hold one of the service's chats: by its id, or "@name" (no chat of the
// stand-in has a public name, so that is never found).
Result<std::int64_t> readChat(const State& state, const Call& call, std::string_view name) {
  const std::string* v = call.find(name);
  if (v == nullptr || v->empty()) {
    return {0, fieldError(name, "is empty")};
  }
  std::int64_t id = 0;
  // The whole text must be consumed: "12ab" stops at "a" and is refused as no number, as is a
  // value too large for 64 bits. "@name" fails to parse too, but skips that refusal and ends as
  // "chat not found" below.
  auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), id);
  if (v->front() != '@' && (ec != std::errc{} || ptr != v->data() + v->size())) {
    return {0, fieldError(name, "must be a number or a \"@name\"")};
  }
  if (ec != std::errc{} || !state.hasChat(id)) {
    return {0, badRequest("chat not found")};
  }
  // Tested after the chat is known to exist, so only the group itself gets this 403; the answer is
  // attached to the error so that its status differs from a bad request.
  if (id == state.options.GroupChatID && state.left_group) {
    const std::string text = "Forbidden: bot is not a member of the supergroup chat";
    return {0, Error(text).WithAnswer({.Status = 403, .ErrorCode = 403, .Description = text})};
  }
  return {id, {}};
}

// For methods that need the chat to be valid but have no use for its id, such as sendChatAction.
Error checkChat(const State& state, const Call& call, std::string_view name) {
  return readChat(state, call, name).error;
}

Result<std::int64_t> readGroup(const State& state, const Call& call, std::string_view name) {
  auto chat = readChat(state, call, name);
  // An error from readChat goes out first, so an unknown chat is reported as not found, not as the
  // wrong kind.
  if (!chat.error && chat.value != state.options.GroupChatID) {
    return {0, badRequest("method is available for supergroup and channel chats only")};
  }
  return chat;
}

namespace {

// An empty list and empty rows pass; what is checked is the shape. Each button must be an object
// with a string "text", or, where `text_only_allowed` is set, may be a bare string.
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

}  // namespace

// Checks reply_markup; returns the JSON to echo in the message (inline keyboards only, as the
// service does), "" otherwise.
Result<std::string> readReplyMarkup(const Call& call) {
  const std::string* v = call.find("reply_markup");
  if (v == nullptr || v->empty()) {
    return {};
  }
  const Error bad = badRequest("can't parse reply keyboard markup JSON object");
  // Must stay alive until minify has run, because `markup` points into the parser's memory.
  simdjson::dom::parser parser;
  simdjson::dom::object markup;
  if (parser.parse(*v).get(markup) != simdjson::SUCCESS) {
    return {{}, bad};
  }
  bool known = false;
  bool inline_keyboard = false;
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
      // The flag must be literally true: {"remove_keyboard": false} is refused, not taken as no
      // markup.
      if (value.get(flag) != simdjson::SUCCESS || !flag) {
        return {{}, bad};
      }
      known = true;
    }
  }
  // An object with none of the four known keys, {} included, is refused. Unknown keys beside a
  // known one are let through.
  if (!known) {
    return {{}, bad};
  }
  // The other kinds of markup have been checked by now, but the message does not show them, so the
  // result is empty without an error.
  if (!inline_keyboard) {
    return {};
  }
  return {simdjson::minify(markup), {}};
}

namespace {

// The message a call replies to: reply_parameters (a JSON record), else reply_to_message_id.
struct ReplyTo {
  // 0 when the call names no message; a named one that cannot be in this chat is turned into
  // another number by readReplyTo, so it is not mistaken for no reply at all.
  std::int64_t message_id = 0;
  bool anyway = false;
};

Result<ReplyTo> readReplyTo(std::int64_t chat_id_of_call, const Call& call) {
  ReplyTo r;
  // A reply_parameters that is not empty wins outright: reply_to_message_id and the call's own
  // allow_sending_without_reply are then not read.
  if (const std::string* v = call.find("reply_parameters"); v != nullptr && !v->empty()) {
    const Error bad = badRequest("can't parse reply parameters JSON object");
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    const Schema& schema = Schema::get();
    const TypeRef type{0, "ReplyParameters"};
    // The schema check guarantees that message_id is present and numeric, which the reads below
    // depend on, as they have no error path of their own.
    if (parser.parse(*v).get(doc) != simdjson::SUCCESS || !checkJSON(schema, doc, {&type, 1}).empty()) {
      return {{}, bad};
    }
    // The schema's Integer also admits fractional numbers, so a message_id of 12.7 fails the
    // whole-number read and is cut to 12 here.
    double id = 0;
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
    // A chat_id equal to the call's own chat changes nothing. For another chat, or a chat given as
    // text, message 5 becomes -5, so the reply is handled as one to a message that was not found.
    if (doc["chat_id"].get(chat) == simdjson::SUCCESS) {
      std::int64_t chat_id = 0;
      if (chat.get(chat_id) != simdjson::SUCCESS || chat_id != chat_id_of_call) {
        r.message_id = r.message_id == 0 ? -1 : -r.message_id;
      }
    }
    // Without this an explicit message_id of 0 would look the same as a call without a reply.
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
  r.anyway = call.optionalFlag("allow_sending_without_reply", false).value;
  return {r, {}};
}

}  // namespace

// Reads the shared fields in a fixed order and stops at the first error, which decides the refusal
// a call with several faults gets. The chat comes first because readReplyTo compares against it.
// Whether the topic exists is not settled here: that needs the store, and checkThread looks it up
// under the lock.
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
  auto [text, text_err] = optionalText(call, name);
  // Covers two cases: with an error it is a refusal, and without one it is a success holding empty
  // text. Callers that need text must test for that themselves.
  if (text_err || text.empty()) {
    return {{}, text_err};
  }
  const std::string* mode = call.find("parse_mode");
  auto formatted = formatText(text, mode != nullptr ? std::string_view(*mode) : std::string_view());
  // Measured on what formatText returned, not on the field as sent, and in UTF-16 units, where a
  // character outside the basic plane, such as most emoji, counts as two.
  if (!formatted.error && utf16Length(formatted.value.text) > limit) {
    return {{}, badRequest(too_long)};
  }
  return formatted;
}

std::string entitiesJSON(const std::vector<Entity>& entities) {
  // No entities gives "" and not "[]".
  if (entities.empty()) {
    return "";
  }
  JsonWriter w;
  writeEntities(w, entities);
  return w.take();
}

// A topic of `chat` open for new messages; thread 0 is the chat itself. Under the lock.
Error checkThread(Store& store, std::int64_t chat, std::int64_t thread) {
  // readOutgoing yields 0 for a call without message_thread_id, so such calls pass with no topic
  // lookup.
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

// The common tail of methods that send something with a caption: the caller supplies the finished
// content members, and this adds the addressing fields and the caption. Both are read before the
// single failure test, so nothing is committed unless both are good.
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

// Serves edits whose new content is not kept: apart from the edit date the stored message stays as
// it was, and it is returned in full.
Answer touchMessage(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  if (args.failed()) {
    return args.failure();
  }
  // Taken once the arguments are read and held to the end, since `m` points into the store and
  // writeMessage reads the store as well.
  std::lock_guard lock(state.mutex);
  StoredMessage* m = state.store.message(chat, id);
  if (m == nullptr) {
    return Answer::failure(badRequest("message to edit not found"));
  }
  // Users' messages are in the same store, so finding one is not enough to allow an edit.
  if (!m->from_bot) {
    return Answer::failure(badRequest("message can't be edited"));
  }
  m->edit_date = unixNow();
  JsonWriter w;
  writeMessage(w, state.options, state.store, *m);
  return Answer::ok(w.text());
}

namespace {

// Built from the options alone, so it needs neither the store nor the lock.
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

// The order of the checks fixes which refusal wins: chat, topic, reply and markup first, then
// missing text, then faulty or overlong text, then the preview flag. Nothing is stored until all
// have passed.
Answer sendMessage(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  const std::string* raw = call.find("text");
  if (raw == nullptr || raw->empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  auto text = args.take(readFormatted(call, "text", kMaxTextLength, "message is too long"));
  if (args.failed()) {
    return args.failure();
  }
  // The earlier test saw the raw field; this one sees the text after formatting, which is what
  // would be stored.
  if (text.text.empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  // The value is not used; it is read so that a malformed flag still refuses the call.
  args.optionalFlag("disable_web_page_preview", false);
  if (args.failed()) {
    return args.failure();
  }
  return commit(state, out, {.text = std::move(text.text), .entities_json = entitiesJSON(text.entities)});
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
  // An empty last name is left out of the record instead of being written as "".
  if (!last.empty()) {
    w.key("last_name").string(last);
  }
  // Closes the inner contact record; the outer object is closed in the next statement, so
  // membersOf receives a complete object.
  w.endObject();
  return commit(state, out, {.content_json = membersOf(w.endObject().take())});
}

// Only validates: an accepted action leaves no trace in the state. A bad chat is reported before a
// bad action.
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
  // The match is exact, so "Typing" is refused.
  if (std::find(std::begin(kActions), std::end(kActions), *action) == std::end(kActions)) {
    return Answer::failure(badRequest("wrong parameter action in request"));
  }
  return Answer::ok("true");
}

// The names this group offers; a new sending method needs a row here to be part of
// sendingMethods().
constexpr Method kSendingMethods[] = {
    {"getMe", &getMe},
    {"sendMessage", &sendMessage},
    {"sendContact", &sendContact},
    {"sendChatAction", &sendChatAction},
};

}  // namespace

// The span stays valid for the whole run, as the table has static storage.
std::span<const Method> sendingMethods() { return kSendingMethods; }

}  // namespace larkwire::standin::detail
