// Flood-limit waits and conflict causes, read from the details an error carries.
#include "larkwire/retry.hpp"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <thread>

#include "ascii.hpp"

namespace larkwire {
namespace {

// The N of the first "retry after N" in text, any letter case; nothing when absent.
std::optional<std::int64_t> retryAfterIn(std::string_view text) {
  constexpr std::string_view kPhrase = "retry after ";
  for (std::size_t i = 0; i + kPhrase.size() < text.size(); ++i) {
    std::size_t k = 0;
    while (k < kPhrase.size() && detail::toLower(text[i + k]) == kPhrase[k]) ++k;
    if (k < kPhrase.size()) continue;
    std::string_view digits = text.substr(i + k);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc{} && end != digits.data() && digits.front() != '-') return n;
  }
  return std::nullopt;
}

bool is(const Error& err, int code) { return err.status() == code || err.errorCode() == code; }

}  // namespace

std::optional<std::chrono::seconds> FloodWait(const Error& err) {
  if (!err) return std::nullopt;
  const bool too_many = is(err, 429);
  if (!too_many && !is(err, 400)) return std::nullopt;
  std::int64_t wait = too_many ? err.retryAfter() : 0;
  if (wait <= 0) {
    const std::string& text = err.description().empty() ? err.message() : err.description();
    wait = retryAfterIn(text).value_or(0);
  }
  if (wait <= 0) return std::nullopt;  // no wait named: nothing to honour exactly
  return std::chrono::seconds{wait};
}

namespace detail {

bool FloodBudget::waitBeforeRetry(const Error& err) {
  const auto wait = FloodWait(err);
  if (!wait || attempts_ >= policy_.MaxAttempts || *wait > policy_.MaxWait || *wait > policy_.MaxTotalWait - waited_) {
    return false;
  }
  ++attempts_;
  waited_ += *wait;
  if (policy_.OnWait) policy_.OnWait(*wait, attempts_);
  if (policy_.Sleep) {
    policy_.Sleep(*wait);
  } else {
    std::this_thread::sleep_for(*wait);
  }
  return true;
}

}  // namespace detail

ConflictCause ConflictOf(const Error& err) {
  if (!err || !is(err, 409)) return ConflictCause::None;
  const std::string& text = err.description().empty() ? err.message() : err.description();
  if (text.find("terminated by other getUpdates request") != std::string::npos) return ConflictCause::OtherPoller;
  if (text.find("webhook is active") != std::string::npos) return ConflictCause::Webhook;
  return ConflictCause::Unknown;
}

}  // namespace larkwire
