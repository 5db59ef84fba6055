// Shared pieces of the library's tests: a stand-in service per test suite,
// a log capture and an exact-error matcher.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/log.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::testing {

/// True in a build under AddressSanitizer or ThreadSanitizer, where long runs are scaled down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

/// Waits until pred holds, looking again every millisecond; false once `within` has passed.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds within = std::chrono::seconds{20}) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

/// Matches a present Error whose text is exactly `text`.
MATCHER_P(HasError, text, "is an error with text \"" + std::string(text) + "\"") {
  if (!arg) {
    *result_listener << "no error";
    return false;
  }
  *result_listener << "error \"" << arg.message() << "\"";
  return arg.message() == text;
}

/// A made-up token of the real shape, different on every call.
inline std::string freshToken() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device rd;
  std::mt19937_64 rng(rd());
  std::string token = std::to_string(100000000 + rng() % 900000000) + ":";
  for (int i = 0; i < 35; ++i) token += kChars[rng() % (sizeof kChars - 1)];
  return token;
}

/// The token a test's service accepts: LARKWIRE_TEST_TOKEN when set (so a scan of the
/// tests' output knows which token to look for), else a fresh one.
inline std::string randomToken() {
  if (const char* fixed = std::getenv("LARKWIRE_TEST_TOKEN"); fixed != nullptr && *fixed != '\0') return fixed;
  return freshToken();
}

/// A made-up token that differs from randomToken()'s, for a token the service refuses.
inline std::string wrongToken() {
  const std::string accepted = randomToken();
  std::string token = freshToken();
  while (token == accepted) token = freshToken();
  return token;
}

/// Collects the shared logger's lines while alive.
class LogCapture {
 public:
  LogCapture() {
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { SetLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// Starts one stand-in service (HTTPS) for a whole test suite.
class StandinSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    token_ = new std::string(randomToken());
    standin::Options options;
    options.Token = *token_;
    auto [server, err] = standin::Server::Start(options);
    ASSERT_FALSE(err) << err;
    server_ = server.release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete token_;
  }
  void SetUp() override {
    server_->ClearFaults();
    server_->ClearRequests();
  }

  static standin::Server& server() { return *server_; }
  static const std::string& token() { return *token_; }

  /// An HttpClient that trusts the stand-in's certificate.
  static std::shared_ptr<HttpClient> client(HttpOptions options = {}) {
    options.BaseURL = server_->BaseURL();
    options.CAFile = server_->CAFile();
    return std::make_shared<HttpClient>(options);
  }

  /// A verified bot on the stand-in.
  static std::shared_ptr<BotAPI> bot() {
    auto [b, err] = NewBotAPIWithClient(token(), client());
    EXPECT_FALSE(err) << err;
    return b;
  }

 private:
  static inline standin::Server* server_ = nullptr;
  static inline std::string* token_ = nullptr;
};

}  // namespace larkwire::testing
