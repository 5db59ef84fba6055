// Edits of the bot's messages (text, caption, markup, media) and deletions.
#include "edits.hpp"

#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "bad_request.hpp"
#include "files.hpp"
#include "methods.hpp"
#include "sending.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

Result<Edited> editedMessageID(const State& state, const Call& call) {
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
  if (!markup.error && markup.value.empty() && v != nullptr && !v->empty()) {
    return {{}, badRequest("inline keyboard expected")};
  }
  return markup;
}

namespace {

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
  if (text.text.empty()) {
    return Answer::failure(badRequest("message text is empty"));
  }
  args.optionalFlag("disable_web_page_preview", false);
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&](StoredMessage& m) {
    if (m.text.empty()) {
      return badRequest("there is no text in the message to edit");
    }
    m.text = text.text;
    m.entities_json = entitiesJSON(text.entities);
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
    if (!m.takes_caption) {
      return badRequest("there is no caption in the message to edit");
    }
    m.caption = caption.text;
    m.caption_entities_json = entitiesJSON(caption.entities);
    m.reply_markup_json = markup;
    return Error();
  });
}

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
  auto item = args.take(readMediaItem(call, media));
  const std::string markup = args.take(readEditMarkup(call));
  if (args.failed()) {
    return args.failure();
  }
  return edit(state, id, [&, &item = item](StoredMessage& m) {
    if (!m.takes_caption) {  // a text, a location, a sticker, ...: no media to replace
      return badRequest("there is no media in the message to edit");
    }
    if (Error err = fillMedia(state.store, state.options.MaxStoredFileBytes, m, item)) {
      return err;
    }
    m.reply_markup_json = markup;
    return Error();
  });
}

constexpr Method kEditMethods[] = {
    {"editMessageText", &editMessageText},
    {"editMessageCaption", &editMessageCaption},
    {"editMessageReplyMarkup", &editMessageReplyMarkup},
    {"deleteMessage", &deleteMessage},
    {"deleteMessages", &deleteMessages},
    {"editMessageMedia", &editMessageMedia},
};

}  // namespace

std::span<const Method> editMethods() { return kEditMethods; }

}  // namespace larkwire::standin::detail
