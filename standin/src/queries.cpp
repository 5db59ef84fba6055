// The answers to callback and inline queries the service delivered.
#include <simdjson.h>

#include <optional>

#include "bad_request.hpp"
#include "methods.hpp"
#include "sending.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

namespace {

// Keeps the answers within 10000, dropping the oldest.
void trimAnswers(Store& store) {
  constexpr std::size_t kMaxAnswers = 10000;
  // Makes room for one answer, so it must run just before the push, with the state's mutex held by
  // the caller. At 10000 answers the excess is 10000 - 10000 + 1 = 1: the oldest goes, 9999 stay
  // and the push brings the list back to 10000.
  if (store.answers.size() >= kMaxAnswers) {
    const auto excess = static_cast<std::ptrdiff_t>(store.answers.size() - kMaxAnswers + 1);
    store.answers.erase(store.answers.begin(), store.answers.begin() + excess);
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
  if (utf16Length(text) > 200) {
    return Answer::failure(badRequest("MESSAGE_TOO_LONG"));
  }
  const bool alert = call.optionalFlag("show_alert", false).value;
  // Read only for its check: a bad number makes args fail below, and the value itself isn't kept.
  args.optionalInteger("cache_time", 0);
  auto url = args.take(optionalText(call, "url"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  // The erase both checks the id and uses it up, so a second answer to the same query fails here.
  // It comes after the argument checks, so a call refused for its arguments leaves the query open
  // for another try.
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
  if (results == nullptr || parser.parse(*results).get(list) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse inline query results JSON object"));
  }
  if (list.size() > 50) {
    return Answer::failure(badRequest("too many inline query results"));
  }
  // Holds its own copies of the ids seen so far. For "a", "b", "a" the third emplace inserts
  // nothing and its `second` is false, which refuses the whole call.
  std::unordered_set<std::string> ids;
  for (simdjson::dom::element r : list) {
    std::string_view result_id;
    // The length is counted in bytes, unlike the text of a callback answer: 64 pass, 65 don't.
    if (r["id"].get(result_id) != simdjson::SUCCESS || result_id.empty() || result_id.size() > 64) {
      return Answer::failure(badRequest("RESULT_ID_INVALID"));
    }
    if (!ids.emplace(result_id).second) {
      return Answer::failure(badRequest("RESULT_ID_DUPLICATE"));
    }
  }
  std::lock_guard lock(state.mutex);
  // Used up only once the whole list has passed, so a bad result doesn't cost the bot its one
  // answer.
  if (state.store.inline_ids.erase(id) == 0) {
    return Answer::failure(badRequest("query is too old and response timeout expired or query ID is invalid"));
  }
  trimAnswers(state.store);
  // `list` still points into the parser's document, so the parser has to live until this text is
  // made. The results are kept as JSON without the spaces between tokens.
  state.store.answers.push_back({.kind = "inline_query", .query_id = id, .results_json = simdjson::minify(list)});
  return Answer::ok("true");
}

constexpr Method kQueryMethods[] = {
    {"answerCallbackQuery", &answerCallbackQuery},
    {"answerInlineQuery", &answerInlineQuery},
};

}  // namespace

std::span<const Method> queryMethods() { return kQueryMethods; }

}  // namespace larkwire::standin::detail
