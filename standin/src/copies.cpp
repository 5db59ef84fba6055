// Forwards and copies of messages, one or many.
#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "bad_request.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "sending.hpp"

namespace larkwire::standin::detail {

namespace {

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
  auto from_chat = args.take(readChat(state, call, "from_chat_id"));
  const std::int64_t id = args.integer("message_id");
  args.optionalFlag("disable_notification", false);
  if (args.failed()) {
    return args.failure();
  }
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
    m.poll_id = original.poll_id;
    return Error();
  });
}

// A new message with `original`'s content: a forward names the first sender, a copy does not and keeps the markup.
StoredMessage copyOf(const StoredMessage& original, bool forward) {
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
  const bool new_caption = call.find("caption") != nullptr;
  Answer sent =
      commit(state, out, {}, [&, &from_chat = from_chat, &id = id, &caption = caption](Store& store, StoredMessage& m) {
        const StoredMessage* original = store.message(from_chat, id);
        if (original == nullptr) {
          return badRequest("message to copy not found");
        }
        StoredMessage copy = copyOf(*original, false);
        copy.chat_id = m.chat_id;  // as commit read them from the call
        copy.thread_id = m.thread_id;
        copy.reply_to = m.reply_to;
        if (!m.reply_markup_json.empty()) {
          copy.reply_markup_json = m.reply_markup_json;
        }
        m = std::move(copy);
        if (new_caption && m.takes_caption) {
          m.caption = caption.text;
          m.caption_entities_json = entitiesJSON(caption.entities);
        }
        return Error();
      });
  if (sent.status != 200) {
    return sent;
  }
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
    if (e.get(id) == simdjson::SUCCESS) {
      ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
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
    if (original == nullptr) {
      continue;
    }
    StoredMessage m = copyOf(*original, forward);
    m.chat_id = chat;
    m.thread_id = thread;
    if (!original->media_group_id.empty()) {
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

constexpr Method kCopyMethods[] = {
    {"forwardMessage", &forwardMessage},
    {"copyMessage", &copyMessage},
    {"copyMessages", &copyMessages},
    {"forwardMessages", &forwardMessages},
};

}  // namespace

std::span<const Method> copyMethods() { return kCopyMethods; }

}  // namespace larkwire::standin::detail
