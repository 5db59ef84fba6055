// Shared pieces of the library's tests (the larkwire_test_support library): a stand-in
// service per test suite, waits, tokens, a log capture, error matchers and test certificates.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/error.hpp"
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
/// For what the stand-in records, prefer its own waits (AwaitRequests, AwaitPolls).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds within = std::chrono::seconds{20}) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

/// What a test expects of an Error, field by field. A field left unset expects the absent
/// value (no kind, "" or 0), so IsError checks every field: `IsError({})` is the absent error.
struct ErrorWant {
  /// The kind; ErrorKind::None expects the absent error.
  ErrorKind kind = ErrorKind::None;
  /// The text of message(): exactly this text, or any matcher of it (StartsWith(...)).
  ::testing::Matcher<const std::string&> text = std::string();
  /// The HTTP status.
  int status = 0;
  /// The service's error code.
  std::int64_t code = 0;
  /// The service's description.
  std::string description{};
  /// The retry-after hint in seconds.
  std::int64_t retry_after = 0;
  /// The chat a group moved to.
  std::int64_t migrate_to_chat_id = 0;
  /// Why an answer could not be read (reason()).
  std::string reason{};
};

/// The name of an ErrorKind, e.g. "Status".
std::string_view kindName(ErrorKind kind);

/// Every field of err on one line, for failure messages.
std::string describeError(const Error& err);

/// Matches an Error whose every field is what `want` says; on a mismatch it prints every
/// field of the actual error.
::testing::Matcher<const Error&> IsError(ErrorWant want);

/// Matches a present Error whose text is exactly `text`, whatever its other fields.
MATCHER_P(HasError, text, "is an error with text \"" + std::string(text) + "\"") {
  if (!arg) {
    *result_listener << "no error";
    return false;
  }
  *result_listener << "error \"" << arg.message() << "\"";
  return arg.message() == text;
}

/// The value of a recorded request's header `name` (any case), nullopt when it has none.
std::optional<std::string> header(const standin::RecordedRequest& request, std::string_view name);

/// A made-up token of the real shape, different on every call.
std::string freshToken();

/// The token a test's service accepts: LARKWIRE_TEST_TOKEN when set (so a scan of the
/// tests' output knows which token to look for), else a fresh one.
std::string randomToken();

/// A made-up token that differs from randomToken()'s, for a token the service refuses.
std::string wrongToken();

/// Installs a sink for the shared logger while alive, and the default one after.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink);
  ~ScopedLogSink();
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;
};

/// Collects the shared logger's lines while alive.
class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The lines so far, as logged (date, time and line feed included).
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  ScopedLogSink sink_;  // last: it stops before the lines go
};

/// A private temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's path.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// What a test certificate says.
struct CertRecipe {
  /// The subject's common name.
  const char* common_name = "127.0.0.1";
  /// The subjectAltName value, e.g. "IP:127.0.0.1"; null for none.
  const char* alt_names = "IP:127.0.0.1";
  /// True for a CA that may sign others.
  bool is_ca = false;
  /// Start of validity in days from now.
  long valid_from_days = -1;
  /// End of validity in days from now.
  long valid_to_days = 2;
};

/// A private key and its certificate, kept in memory.
class TestCert {
 public:
  /// Makes a P-256 key and a certificate for it, signed by `issuer` (self-signed when null).
  explicit TestCert(const CertRecipe& recipe, const TestCert* issuer = nullptr);
  ~TestCert();
  TestCert(const TestCert&) = delete;
  TestCert& operator=(const TestCert&) = delete;

  /// Writes the certificate as PEM to `path`.
  void writeCert(const std::filesystem::path& path) const;
  /// Writes the private key as PEM to `path`.
  void writeKey(const std::filesystem::path& path) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// A certificate and its key as PEM files (cert.pem, key.pem) in a temporary directory of
/// their own, removed with the object.
class CertFiles {
 public:
  /// Writes `cert` and its key.
  explicit CertFiles(const TestCert& cert);

  /// The certificate file's path.
  std::string cert() const { return (dir_.path() / "cert.pem").string(); }
  /// The key file's path.
  std::string key() const { return (dir_.path() / "key.pem").string(); }

 private:
  TempDir dir_;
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
