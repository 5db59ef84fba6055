// The bot's polls: sending and stopping them.
#include <simdjson.h>

#include <optional>

#include "bad_request.hpp"
#include "edits.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "sending.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

namespace {

// sendPoll: 2 to 12 options; a quiz names its correct options.
Answer sendPoll(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // The raw field is looked at first, so a missing or empty question gets this answer before
  // args.text reads it.
  const std::string* raw_question = call.find("question");
  if (raw_question == nullptr || raw_question->empty()) {
    return Answer::failure(badRequest("poll question must be non-empty"));
  }
  auto question = args.text("question");
  if (args.failed()) {
    return args.failure();
  }
  if (utf16Length(question) > 300) {
    return Answer::failure(badRequest("poll question length must not exceed 300"));
  }
  StoredPoll poll;
  poll.question = question;
  // The parser owns what it parsed: `options` and the views taken from it hold only until its next
  // parse. The option texts are therefore copied into the poll before the parser is used again for
  // the correct ids.
  simdjson::dom::parser parser;
  simdjson::dom::array options;
  const std::string* text = call.find("options");
  if (text == nullptr || parser.parse(*text).get(options) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse options JSON array"));
  }
  for (simdjson::dom::element o : options) {
    // An InputPollOption, or its text alone.
    std::string_view option;
    // The string form is tried first, then the object's "text", so "Tea" and {"text": "Tea"} give
    // the same option. An element that is neither fails both reads and is refused like an empty
    // text.
    if ((o.get(option) != simdjson::SUCCESS && o["text"].get(option) != simdjson::SUCCESS) || option.empty() ||
        utf16Length(option) > 100) {
      return Answer::failure(badRequest("poll options length must be 1 to 100"));
    }
    poll.options.emplace_back(option);
  }
  // Counted after the loop, so a bad option text is answered before a wrong number of options.
  if (poll.options.size() < 2) {
    return Answer::failure(badRequest("poll must have at least 2 option"));
  }
  if (poll.options.size() > 12) {
    return Answer::failure(badRequest("poll can't have more than 12 options"));
  }
  // One counter for each option at the same index; the list of options doesn't change after this.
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
  // Read for a regular poll too, while only a quiz must end up with an id. Text that isn't an
  // array leaves `correct` empty, which the quiz check below then refuses.
  if (const std::string* correct = call.find("correct_option_ids"); correct != nullptr && !correct->empty()) {
    simdjson::dom::array ids;
    if (parser.parse(*correct).get(ids) == simdjson::SUCCESS) {
      for (simdjson::dom::element e : ids) {
        std::int64_t c = 0;
        // Ids are indexes from 0: with 3 options, 0 to 2 pass and 3 is refused. The size is cast
        // to a signed type so that both sides of the comparison have the same sign.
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
  // The poll is tied to its message in commit's callback, where the store and the new message are
  // at hand. Each gets the other's id: stopPoll goes from the message to the poll through poll_id.
  return commit(state, out, {}, [&](Store& store, StoredMessage& m) {
    // With next_poll_number at 7 the id is "5000000000000000007"; the counter moves on, so the
    // next poll gets another id.
    poll.id = std::to_string(5000000000000000000 + store.next_poll_number++);
    poll.chat_id = m.chat_id;
    poll.message_id = store.next_message_id;  // commit gives the message this id next
    m.poll_id = poll.id;
    // Must come last: the move empties the poll, so its id has to be in the message by now.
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
  // The poll is looked up only when there is a message; otherwise the iterator is end(), and the
  // condition below tests `m` before it reads `forwarded`.
  const auto poll = m == nullptr ? store.polls.end() : store.polls.find(m->poll_id);
  // A forwarded message is refused even when its poll_id names a stored poll.
  if (m == nullptr || poll == store.polls.end() || m->forwarded) {
    return Answer::failure(badRequest("message with poll to stop not found"));
  }
  if (!m->from_bot) {
    return Answer::failure(badRequest("message can't be edited"));
  }
  if (poll->second.closed) {
    return Answer::failure(badRequest("poll has already been closed"));
  }
  // Nothing below refuses the call, so a failed stopPoll leaves the poll and the markup as they
  // were.
  poll->second.closed = true;
  m->reply_markup_json = markup;
  // Written after `closed` is set, so the answer and the update both carry the closed poll, from
  // the same text.
  JsonWriter w;
  writePoll(w, poll->second);
  // The bot hears of its poll's new state, as it does from the service.
  JsonWriter update;
  update.beginObject().key("poll").raw(w.text()).endObject();
  // Pushed with the state's mutex still held, so no other call that takes it can come between the
  // change and its update.
  state.delivery.push(update.text());
  return Answer::ok(w.text());
}

constexpr Method kPollMethods[] = {
    {"sendPoll", &sendPoll},
    {"stopPoll", &stopPoll},
};

}  // namespace

// The span points into an array of static storage, so it stays valid after the return.
std::span<const Method> pollMethods() { return kPollMethods; }

}  // namespace larkwire::standin::detail
