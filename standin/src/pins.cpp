// Pinned messages.
#include <algorithm>
#include <optional>

#include "bad_request.hpp"
#include "methods.hpp"
#include "sending.hpp"

namespace larkwire::standin::detail {

namespace {

// Keeps each chat's pinned messages as a vector of ids in the order they were pinned, the latest
// at the back. Each handler reads its arguments and returns their failure before it touches the
// state, then holds the state's mutex over both the lookup and the change. Pinning needs a message
// in the store, while unpinning looks only at the list of ids.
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
  // Pinning a pinned message again moves it to the back: with [5, 7], id 5 gives [7, 5]. No id
  // stands twice, and the back is what unpinChatMessage pops.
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
  // Id 0, given or by default, means the latest pin. With nothing pinned it matches neither
  // branch, so the call still answers true.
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
  state.store.chats[chat].pinned.clear();
  return Answer::ok("true");
}

constexpr Method kPinMethods[] = {
    {"pinChatMessage", &pinChatMessage},
    {"unpinChatMessage", &unpinChatMessage},
    {"unpinAllChatMessages", &unpinAllChatMessages},
};

}  // namespace

std::span<const Method> pinMethods() { return kPinMethods; }

}  // namespace larkwire::standin::detail
