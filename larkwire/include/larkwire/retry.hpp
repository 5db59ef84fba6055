// larkwire/retry.hpp: telling the service's refusals apart, and an opt-in
// retry helper for flood limits.
//
// The library never retries on its own. A program that wants flood limits
// honoured wraps its calls in RetryFloodLimits, which waits exactly as long as
// the service asks and gives up with the service's error once a cap is passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

#include "larkwire/error.hpp"
#include "larkwire/export.hpp"

namespace larkwire {

/// The wait a flood-limit refusal asks for: the answer's "retry_after" for a
/// 429, or the "retry after N" that a 429 or 400 description carries; nothing
/// for any other error and for the absent one.
LARKWIRE_EXPORT std::optional<std::chrono::seconds> FloodWait(const Error& err);

/// When and for how long RetryFloodLimits waits; every cap is its own budget.
struct FloodRetry {
  /// A single wait longer than this gives up at once.
  std::chrono::seconds MaxWait{std::chrono::minutes{1}};
  /// Giving up once the waits of one call would add up to more than this.
  std::chrono::seconds MaxTotalWait{std::chrono::minutes{5}};
  /// Calls in all, the first included; 1 never retries.
  int MaxAttempts = 5;
  /// How a wait is spent; empty sleeps the calling thread. Tests put a fake clock here.
  std::function<void(std::chrono::seconds)> Sleep{};
  /// Told each wait and the attempt about to follow it (2 for the first retry), before the wait.
  std::function<void(std::chrono::seconds wait, int next_attempt)> OnWait{};
};

namespace detail {

/// The waits of one RetryFloodLimits call.
class LARKWIRE_EXPORT FloodBudget {
 public:
  /// A budget for one call under policy.
  explicit FloodBudget(const FloodRetry& policy) : policy_(policy) {}
  /// After a failed attempt with err: waits and gives true when the call should
  /// be made again, gives false (without waiting) when err is no flood limit or
  /// a cap is reached.
  bool waitBeforeRetry(const Error& err);

 private:
  const FloodRetry& policy_;
  int attempts_ = 1;
  std::chrono::seconds waited_{0};
};

template <class R>
const Error& errorOf(const R& result) {
  if constexpr (std::is_same_v<R, Error>) {
    return result;
  } else {
    return result.error;
  }
}

}  // namespace detail

/// Calls call() (which gives a Result<T> or an Error) again after each flood-limit
/// refusal, waiting what the service asked, until it succeeds, fails otherwise, or
/// policy gives up; returns the last result unchanged.
///   auto [msg, err] = RetryFloodLimits([&] { return bot->Send(cfg); });
template <class Call>
auto RetryFloodLimits(Call&& call, const FloodRetry& policy = {}) -> std::invoke_result_t<Call&> {
  detail::FloodBudget budget(policy);
  for (;;) {
    auto result = call();
    if (!budget.waitBeforeRetry(detail::errorOf(result))) {
      return result;
    }
  }
}

/// Why the service refused a poll with 409 Conflict.
enum class ConflictCause {
  None,         ///< not a conflict
  OtherPoller,  ///< another getUpdates request, from another instance of the bot, took over
  Webhook,      ///< a webhook is set, so getUpdates is refused; remove it first
  Unknown,      ///< a conflict whose description names neither
};

/// The cause of a 409 Conflict refusal, read from the service's description.
LARKWIRE_EXPORT ConflictCause ConflictOf(const Error& err);

}  // namespace larkwire
