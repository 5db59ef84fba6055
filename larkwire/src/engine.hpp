// The request engine's shared pieces: posting to a method URL, judging the
// answer, and the debug lines. Every road to the service goes through
// postToMethod, so a transport error quotes the URL without its token in one place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "answer_decode.hpp"
#include "form.hpp"
#include "json_reader.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/http.hpp"
#include "larkwire/log.hpp"
#include "log.hpp"
#include "record_debug.hpp"

namespace larkwire::detail {

/// Refuses a method name that is empty or holds more than letters, digits and "_".
Error checkEndpoint(std::string_view endpoint);

/// base + "/bot" + token + "/" + endpoint.
std::string methodURL(std::string_view base, std::string_view token, std::string_view endpoint);
/// Appends that URL to out.
void appendMethodURL(std::string& out, std::string_view base, std::string_view token, std::string_view endpoint);

/// Trims a kept response: a body buffer grown past 1 MiB for one large answer is given back.
void trimKept(HttpResponse& answer) noexcept;
/// Trims a kept request: it holds no borrowed body, stream, flag or callback between requests.
void trimKept(HttpRequest& request) noexcept;

/// An object that a request on this thread uses: the thread's own, whose storage
/// is kept from one request to the next (trimmed by trimKept), or a fresh one
/// while the thread's is taken (by a request made from a callback, or a log
/// sink, of another). Answers are read into one buffer, not one per call: a
/// getUpdates answer would otherwise cost a fresh allocation of its size and the
/// page faults of touching it; a kept request keeps its URL's storage.
template <class T>
class ThreadLease {
 public:
  ThreadLease() noexcept : held_(&own_) {
    Slot& slot = threadSlot();
    if (!slot.taken) {
      slot.taken = true;
      held_ = &slot.value;
    }
  }
  ~ThreadLease() {
    if (held_ == &own_) return;
    trimKept(*held_);
    threadSlot().taken = false;
  }
  ThreadLease(const ThreadLease&) = delete;
  ThreadLease& operator=(const ThreadLease&) = delete;

  /// The object to use.
  T& operator*() noexcept { return *held_; }
  /// The object to use.
  T* operator->() noexcept { return held_; }

 private:
  struct Slot {
    T value;
    bool taken = false;
  };
  static Slot& threadSlot() noexcept {
    thread_local Slot slot;
    return slot;
  }
  T own_;
  T* held_;
};

/// The response a request on this thread is read into.
using ThreadAnswer = ThreadLease<HttpResponse>;

/// Posts body (or stream, when not null) with the content type to the bot's method
/// URL, into answer. Refuses a bad method name or a missing client before anything
/// is sent; a transport failure reads `Post "<URL with the token masked>": <reason>`.
/// Raising *cancel (when given) abandons the request with the reason "request
/// cancelled". A timeout above zero replaces the client's overall timeout for this
/// request; progress (when given) is told the bytes of the body sent so far.
Error postToMethod(const BotAPI& bot, std::string_view endpoint, std::string_view content_type, std::string_view body,
                   BodySource* stream, HttpResponse& answer, const std::atomic<bool>* cancel = nullptr,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds{0},
                   const ProgressCallback* progress = nullptr);

/// The error for an answer whose status is not 200: the reason phrase ("forbidden"
/// for 403), with the details of any envelope the body holds.
Error statusError(int status, std::string_view body, std::string_view token);

/// err with the details of a service answer attached. The service's description
/// may quote a URL that holds the token (a webhook's, say), so the token is
/// masked in err's text and in the attached description.
Error withEnvelope(const Error& err, int status, const APIResponse& env, std::string_view token);

/// The reason() of an error about an answer body that decoding failed with
/// decode_err: "empty answer", "answer is not JSON", "nesting deeper than 512
/// levels", "trailing bytes after the answer", "answer is not a JSON object", or
/// the decoder's own text for an envelope whose members do not fit.
std::string answerReason(std::string_view body, const Error& decode_err);

/// The reason() of a refusal ("ok" not true) that carries no description.
inline constexpr std::string_view kNoDescription = "answer without \"ok\": true and without a description";

/// The most items that the array value of a top-level member "result" (in any
/// letter case, or with a key holding an escape, which might spell it) holds in
/// text, counted by its bytes without decoding and no further than past
/// stop_after items (stop_after > 0); 0 when there is no such array. For a text
/// that is not valid JSON the count means nothing, and decoding it fails anyway.
std::size_t resultItems(std::string_view text, std::size_t stop_after);

/// An answer larger than this whose "result" may hold only so many items is
/// counted before it is decoded; a smaller one costs little memory to decode,
/// and is counted by what it decoded to.
inline constexpr std::size_t kCountFirstBytes = std::size_t{256} << 10;

/// The error for an answer whose "result" holds more than the most items asked for.
Error tooManyItems(std::string_view endpoint, std::size_t most);

/// Posts the method form-encoded and decodes the answer: the envelope for
/// T = APIResponse, else the record in its "result", both from one parse. A
/// result that does not decode is not reported; "ok" false gives the description.
/// When max_items is above 0, an answer larger than kCountFirstBytes whose "result"
/// holds more items is refused before it is decoded (a smaller one is the caller's to count).
template <class T>
Result<T> decodeRequest(const BotAPI& bot, std::string_view endpoint, const Values& params,
                        const std::atomic<bool>* cancel = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds{0}, std::size_t max_items = 0);

/// With Debug on, logs "<context> req : <values>" and "<context> resp: <value>".
template <class T>
void debugLog(const BotAPI& bot, std::string_view context, const Values* v, const T& value) {
  if (!bot.Debug.load(std::memory_order_relaxed)) return;
  std::string req(context);
  req += " req : ";
  req += debugString(v);
  req += '\n';
  Log(LogLevel::Debug, req);
  std::string resp(context);
  resp += " resp: ";
  resp += debugString(value);
  resp += '\n';
  Log(LogLevel::Debug, resp);
}

/// Judges an answer to the method as decodeRequest does, into out (blank beforehand).
template <class T>
void judgeAnswer(const BotAPI& bot, std::string_view endpoint, const HttpResponse& answer, std::size_t max_items,
                 Result<T>& out) {
  APIResponse env;
  if (answer.Status != 200) {
    out.error = statusError(answer.Status, answer.Body, bot.Token);
    return;
  }

  if (bot.Debug.load(std::memory_order_relaxed)) {
    Log(LogLevel::Debug, std::string(endpoint) + " " + escapeControlBytes(answer.Body));
  }

  if (max_items > 0 && answer.Body.size() > kCountFirstBytes && resultItems(answer.Body, max_items) > max_items) {
    out.error = tooManyItems(endpoint, max_items);
    return;
  }

  // A body or result that does not decode is not reported: the caller gets what decoded.
  Error decode_err;
  if constexpr (std::is_same_v<T, APIResponse>) {
    decode_err = decodeAnswer(answer.Body, env);
  } else {
    // env is not handed on, and out.value is still the blank it was made as.
    decode_err = decodeAnswer(answer.Body, env, &out.value, ResultText::Drop, ResultInto::Blank);
  }
  if (decode_err.kind() == ErrorKind::Memory) {  // no decoding fault of the answer's: it is reported
    out.error = std::move(decode_err);
    out.value = T{};
    return;
  }
  if (!env.Ok) {
    ErrorKind kind = env.Description.empty() && decode_err ? ErrorKind::Decode : ErrorKind::Service;
    out.error = withEnvelope(Error(env.Description, kind), 200, env, bot.Token);
    // The text stays empty without a description; the reason says why all the same.
    if (env.Description.empty()) {
      out.error =
          out.error.withReason(decode_err ? answerReason(answer.Body, decode_err) : std::string(kNoDescription));
    }
    if constexpr (std::is_same_v<T, APIResponse>) {
      out.value = std::move(env);
    } else {
      out.value = T{};
    }
    return;
  }
  if constexpr (std::is_same_v<T, APIResponse>) out.value = std::move(env);
}

/// decodeRequest with the body already encoded, of the given content type.
template <class T>
Result<T> decodeBodyRequest(const BotAPI& bot, std::string_view endpoint, std::string_view content_type,
                            std::string_view form, const std::atomic<bool>* cancel = nullptr,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds{0},
                            std::size_t max_items = 0) {
  // Every road returns out itself, so that it is built in the caller's place.
  Result<T> out;
  ThreadAnswer lease;
  HttpResponse& answer = *lease;
  if (Error err = postToMethod(bot, endpoint, content_type, form, nullptr, answer, cancel, timeout)) {
    out.error = std::move(err);
    return out;
  }
  judgeAnswer(bot, endpoint, answer, max_items, out);
  return out;
}

/// decodeRequest with the form already encoded.
template <class T>
Result<T> decodeFormRequest(const BotAPI& bot, std::string_view endpoint, std::string_view form,
                            const std::atomic<bool>* cancel = nullptr,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds{0},
                            std::size_t max_items = 0) {
  return decodeBodyRequest<T>(bot, endpoint, "application/x-www-form-urlencoded", form, cancel, timeout, max_items);
}

template <class T>
Result<T> decodeRequest(const BotAPI& bot, std::string_view endpoint, const Values& params,
                        const std::atomic<bool>* cancel, std::chrono::milliseconds timeout, std::size_t max_items) {
  return decodeFormRequest<T>(bot, endpoint, encodeForm(params), cancel, timeout, max_items);
}

}  // namespace larkwire::detail

namespace larkwire {

template <class T>
Result<T> BotAPI::decodeRequest(std::string_view endpoint, const Values& params) const {
  return detail::decodeRequest<T>(*this, endpoint, params);
}

template <class T>
void BotAPI::debugLog(std::string_view context, const Values* v, const T& message) const {
  detail::debugLog(*this, context, v, message);
}

}  // namespace larkwire
