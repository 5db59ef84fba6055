// The bot's reactions to messages.
#include <simdjson.h>

#include "bad_request.hpp"
#include "methods.hpp"
#include "sending.hpp"

namespace larkwire::standin::detail {

namespace {

// setMessageReaction: the bot's reaction to a message of the chat, at most one; none clears it.
Answer setMessageReaction(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  auto id = args.integer("message_id");
  if (args.failed()) {
    return args.failure();
  }
  // Stays empty when the field is missing, empty or "[]", so the message holds either no text or
  // an array of one reaction.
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
    // Without this test an empty list would be stored as "[]" and not as the empty text.
    if (list.size() == 1) {
      reactions = simdjson::minify(list);
    }
  }
  // Taken only after the JSON is parsed, which needs no shared state, and held while `m` is used,
  // since it points into the store.
  std::lock_guard lock(state.mutex);
  StoredMessage* m = state.store.message(chat, id);
  if (m == nullptr) {
    return Answer::failure(badRequest("message to react not found"));
  }
  // Replaces the earlier reaction whole; nothing is merged.
  m->reactions_json = std::move(reactions);
  return Answer::ok("true");
}

constexpr Method kReactionMethods[] = {
    {"setMessageReaction", &setMessageReaction},
};

}  // namespace

std::span<const Method> reactionMethods() { return kReactionMethods; }

}  // namespace larkwire::standin::detail
