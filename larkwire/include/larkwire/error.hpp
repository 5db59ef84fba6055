// larkwire/error.hpp: the error value that every fallible operation returns.
//
// An Error is either absent (the call succeeded) or present with one line of
// text; the text may be empty. Beyond the text it carries what a caller can act
// on: the HTTP status, the service's error code and its flood-control hints.
//
// Out of memory: a call that returns an Error or a Result never lets an
// exception out. An allocation that fails inside one (BotAPI's operations,
// NewBotAPI, HttpClient::Post, URL::Parse, FromJSON and ToJSON, a config's
// values() and params(), UpdatesChannel::Confirm) makes it return a present Error
// of kind Memory, text "out of memory" (a stage may name itself: "json: out of
// memory", "multipart body: out of memory").
// A function that returns a plain value or nothing (constructors, the New...
// config helpers, accessors, method() and name(), Log and the log settings) has
// no error to report into: there std::bad_alloc propagates, as it does from the
// standard containers such a function fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace larkwire {

/// Where a present error came from.
enum class ErrorKind {
  None,       ///< no error
  Invalid,    ///< the library refused its input before any request
  Transport,  ///< the exchange with the service failed before an answer arrived
  Status,     ///< the service answered with an HTTP status other than 200
  Service,    ///< the service answered 200 with "ok" false
  Decode,     ///< a JSON text did not fit the record it was read into
  Encode,     ///< a value could not be written as JSON
  IO,         ///< a local file or stream could not be read
  Memory,     ///< an allocation failed: the call ran out of memory and did not complete
  BadResult,  ///< the service carried out the method, but its result is not of the method's result type
};

/// The details of a service answer that an Error carries; 0 or "" where the answer had none.
struct ServiceAnswer {
  int Status = 0;                    ///< the HTTP status of the answer
  std::int64_t ErrorCode = 0;        ///< the service's "error_code"
  std::string Description{};         ///< the service's "description"
  std::int64_t RetryAfter = 0;       ///< the "retry_after" of its "parameters", in seconds
  std::int64_t MigrateToChatID = 0;  ///< the "migrate_to_chat_id" of its "parameters"
};

/// A failure reported by the library or the service; false when the call succeeded.
class [[nodiscard]] Error {
 public:
  /// The absent error.
  Error() noexcept = default;
  /// A present error with the given text.
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Invalid)
      : kind_(kind), message_(std::move(message)) {}

  /// True when an error is present.
  explicit operator bool() const noexcept { return kind_ != ErrorKind::None; }
  /// The error's one line of text ("" when absent; may also be "" when present).
  const std::string& message() const noexcept { return message_; }
  /// Where the error came from.
  ErrorKind kind() const noexcept { return kind_; }
  /// The HTTP status of the answer, 0 when no answer arrived.
  int status() const noexcept { return status_; }
  /// The service's "error_code", 0 when the answer carried none.
  std::int64_t errorCode() const noexcept { return error_code_; }
  /// The service's "description", "" when the answer carried none.
  const std::string& description() const noexcept { return description_; }
  /// Seconds the service asks to wait before retrying (flood control), 0 when none.
  std::int64_t retryAfter() const noexcept { return retry_after_; }
  /// The chat a group moved to, as the service reported it, 0 when none.
  std::int64_t migrateToChatID() const noexcept { return migrate_to_chat_id_; }
  /// Why an answer could not be used, in a few words ("answer is not JSON", "empty answer",
  /// "nesting deeper than 512 levels", "trailing bytes after the answer", ...), also where the
  /// text is empty; "" for an error that is not about the answer's form.
  const std::string& reason() const noexcept { return reason_; }
  /// What to do about the error, when the library can tell: for a failed TLS set-up or
  /// verification, which CA file (HttpOptions::CAFile) to give or check; "" otherwise.
  const std::string& hint() const noexcept { return hint_; }
  /// The error as operator<< writes it: its text (its reason when the text is empty), then
  /// the service's error code and what its description adds, when the answer carried them,
  /// then "; " and the hint when there is one: "Bad Request (400): chat not found",
  /// "Unauthorized (401)"; "<nil>" for the absent error. message() stays the bare text
  /// that callers compare.
  std::string describe() const;

  /// Returns a copy carrying the details of a service answer, as a test builds a refusal:
  ///   Error("Too Many Requests", ErrorKind::Status).WithAnswer({.Status = 429, .ErrorCode = 429, .RetryAfter = 5})
  Error WithAnswer(ServiceAnswer answer) const {
    Error e = *this;
    e.status_ = answer.Status;
    e.error_code_ = answer.ErrorCode;
    e.description_ = std::move(answer.Description);
    e.retry_after_ = answer.RetryAfter;
    e.migrate_to_chat_id_ = answer.MigrateToChatID;
    return e;
  }
  /// Returns a copy carrying reason as its reason().
  Error withReason(std::string reason) const {
    Error e = *this;
    e.reason_ = std::move(reason);
    return e;
  }
  /// Returns a copy carrying hint as its hint().
  Error withHint(std::string hint) const {
    Error e = *this;
    e.hint_ = std::move(hint);
    return e;
  }

 private:
  ErrorKind kind_ = ErrorKind::None;
  std::string message_;
  int status_ = 0;
  std::int64_t error_code_ = 0;
  std::string description_;
  std::int64_t retry_after_ = 0;
  std::int64_t migrate_to_chat_id_ = 0;
  std::string reason_;
  std::string hint_;
};

namespace detail {
/// True when text starts with prefix, ASCII letters compared without case.
inline bool startsWithFold(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}
}  // namespace detail

inline std::string Error::describe() const {
  if (!*this) return "<nil>";
  std::string_view head = message_.empty() ? std::string_view(reason_) : std::string_view(message_);
  std::string_view tail;
  const std::string_view said = description_;
  if (!said.empty()) {
    if (said == head) {
      // A refusal whose text is the description itself: "Bad Request: chat not found".
      if (const auto colon = said.find(": "); colon != std::string_view::npos) {
        head = said.substr(0, colon);
        tail = said.substr(colon + 2);
      }
    } else if (!head.empty() && detail::startsWithFold(said, head) && said.substr(head.size()).starts_with(": ")) {
      tail = said.substr(head.size() + 2);  // "Bad Request" beside "Bad Request: chat not found"
    } else if (!detail::startsWithFold(head, said)) {
      tail = said;
    }
  }
  const std::int64_t code = error_code_ != 0 ? error_code_ : (kind_ == ErrorKind::Status ? status_ : 0);
  std::string out(head.empty() && code != 0 ? std::string_view("HTTP status") : head);
  if (code != 0) out.append(" (").append(std::to_string(code)).append(")");
  if (!tail.empty()) out.append(out.empty() ? "" : ": ").append(tail);
  if (!hint_.empty()) out.append(out.empty() ? "" : "; ").append(hint_);
  return out;
}

/// Writes err.describe(): the text with the service's code and description when it gave
/// them, "<nil>" for the absent error.
inline std::ostream& operator<<(std::ostream& os, const Error& err) { return os << err.describe(); }

/// A value together with the error that came with it: `auto [msg, err] = bot->Send(cfg);`.
template <class T>
struct [[nodiscard]] Result {
  T value{};    ///< the result; empty when error is present, unless the operation says otherwise
  Error error;  ///< the absent error on success
};

}  // namespace larkwire
