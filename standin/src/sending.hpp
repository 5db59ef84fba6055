// What the sending methods share: the service's limits, the fields every sending method
// reads, and storing a new message of the bot's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bad_request.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

// The service's limits.
inline constexpr std::int64_t kMaxTextLength = 4096;     // UTF-16 code units, after markup
inline constexpr std::int64_t kMaxCaptionLength = 1024;  // likewise
inline constexpr std::size_t kMaxPhotoBytes = std::size_t{10} << 20;
inline constexpr std::size_t kMaxFileBytes = std::size_t{50} << 20;
inline constexpr std::size_t kMaxURL = 2048;
inline constexpr std::size_t kMaxSecretToken = 256;
inline constexpr std::int64_t kMaxPollSeconds = 50;                        // longer polls are shortened to this
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t{20} << 20;  // getFile serves no larger file

// An object's members without its braces, for StoredMessage::content_json.
inline std::string membersOf(const std::string& object) { return object.substr(1, object.size() - 2); }

// The members that `write` puts into an object.
template <class Write>
std::string members(Write&& write) {
  JsonWriter w;
  w.beginObject();
  write(w);
  return membersOf(w.endObject().take());
}

// The fields every sending method shares.
struct Outgoing {
  std::int64_t chat = 0;
  std::int64_t thread = 0;  // message_thread_id: a topic of the group, else 0
  std::int64_t reply_to = 0;
  bool reply_anyway = false;  // allow_sending_without_reply: an unknown reply sends without it
  std::string reply_markup_json;
};

// An optional text field: "" when absent; it must be UTF-8.
Result<std::string> optionalText(const Call& call, std::string_view name);

// Checks reply_markup; returns the JSON to echo in the message (inline keyboards only, as the
// service does), "" otherwise.
Result<std::string> readReplyMarkup(const Call& call);

// The chat, topic, reply and markup of a sending method.
Result<Outgoing> readOutgoing(const State& state, const Call& call);

// Reads an optional text field in the call's parse_mode; `too_long` names the refusal past `limit`.
Result<FormattedText> readFormatted(const Call& call, std::string_view name, std::int64_t limit,
                                    std::string_view too_long);

// The entities as a JSON array, "" for none.
std::string entitiesJSON(const std::vector<Entity>& entities);

// A topic of `chat` open for new messages; thread 0 is the chat itself. Under the lock.
Error checkThread(Store& store, std::int64_t chat, std::int64_t thread);

// Stores `m`, a new message from the bot, and answers it. `fill` completes it under the lock
// and may refuse; a reply to a message the chat does not hold is refused first.
template <class Fill>
Answer commit(State& state, const Outgoing& out, StoredMessage m, Fill&& fill) {
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  m.chat_id = out.chat;
  if (Error err = checkThread(store, out.chat, out.thread)) {
    return Answer::failure(err);
  }
  m.thread_id = out.thread;
  if (out.reply_to != 0 && store.message(out.chat, out.reply_to) == nullptr) {
    if (!out.reply_anyway) {
      return Answer::failure(badRequest("message to be replied not found"));
    }
  } else {
    m.reply_to = out.reply_to;
  }
  m.reply_markup_json = out.reply_markup_json;
  if (Error err = fill(store, m)) {
    return Answer::failure(err);
  }
  m.id = store.next_message_id++;
  m.date = unixNow();
  const StoredMessage& stored = store.messages.emplace(m.id, std::move(m)).first->second;
  JsonWriter w;
  writeMessage(w, state.options, store, stored);
  return Answer::ok(w.text());
}

inline Answer commit(State& state, const Outgoing& out, StoredMessage m) {
  return commit(state, out, std::move(m), [](Store&, StoredMessage&) { return Error(); });
}

}  // namespace larkwire::standin::detail
