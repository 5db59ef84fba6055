#include "settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace larkwire::scenarios {
namespace {

// Sets (or, for nullptr, unsets) one variable for the scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string_view name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const char* value) {
    if (value == nullptr) {
      ::unsetenv(name_.c_str());
    } else {
      ::setenv(name_.c_str(), value, 1);
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

struct URLCase {
  const char* value;  // nullptr: unset
  std::string_view base_url;
  std::string_view error;  // "" when the value is accepted
};

constexpr URLCase kURLCases[] = {
    {nullptr, "https://api.telegram.org", ""},
    {"", "https://api.telegram.org", ""},
    {"https://127.0.0.1:8443", "https://127.0.0.1:8443", ""},
    {"https://bots.example.org/", "https://bots.example.org", ""},
    {"https://[::1]:8443/api//", "https://[::1]:8443/api", ""},
    {"http://127.0.0.1:1", "http://127.0.0.1:1", ""},
    {"http://localhost:8081", "http://localhost:8081", ""},
    {"http://[::1]:8081", "http://[::1]:8081", ""},
    {"http://bots.example.org", "",
     "setting LARKWIRE_API_URL uses plain http for a host that is not loopback; use https"},
    {"http://127.0.0.1.example.org", "",
     "setting LARKWIRE_API_URL uses plain http for a host that is not loopback; use https"},
    {"ftp://bots.example.org", "", "setting LARKWIRE_API_URL is not an http or https URL"},
    {"api.telegram.org", "", "setting LARKWIRE_API_URL is not an http or https URL"},
    {"https://", "", "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://user:secret@bots.example.org", "",
     "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://bots.example.org:0", "", "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://bots.example.org:65536", "",
     "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://bots.example.org:", "", "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://bots.example.org/x?y=1", "",
     "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://bots.example.org\r\nX-Injected: 1", "",
     "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
    {"https://[::1", "", "setting LARKWIRE_API_URL is not a URL of the form scheme://host[:port][/path]"},
};

TEST(Settings, ChecksTheServiceURL) {
  ScopedEnv ca(kCAFile, nullptr);
  for (const auto& c : kURLCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv url(kAPIURL, c.value);
    auto [options, err] = httpOptions();
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err;
      EXPECT_EQ(options.BaseURL, c.base_url);
      EXPECT_EQ(options.CAFile, "");
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), c.error);
    }
  }
}

TEST(Settings, TakesACAFileOnlyWhenReadable) {
  ScopedEnv url(kAPIURL, nullptr);
  std::string path = ::testing::TempDir() + "larkwire_settings_test_ca_" + std::to_string(::getpid()) + ".pem";
  std::ofstream(path) << "-----BEGIN CERTIFICATE-----\n";
  {
    ScopedEnv ca(kCAFile, path.c_str());
    auto [options, err] = httpOptions();
    EXPECT_FALSE(err) << err;
    EXPECT_EQ(options.CAFile, path);
  }
  std::remove(path.c_str());
  ScopedEnv ca(kCAFile, path.c_str());
  auto [options, err] = httpOptions();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "setting LARKWIRE_CA_FILE names no readable file");
}

struct IDCase {
  const char* value;
  std::int64_t id;
  std::string_view error;
};

constexpr IDCase kIDCases[] = {
    {nullptr, 0, "setting LARKWIRE_CHAT_ID is not set"},
    {"", 0, "setting LARKWIRE_CHAT_ID is not set"},
    {"123456789", 123456789, ""},
    {"9223372036854775807", 9223372036854775807, ""},
    {"9223372036854775808", 0, "setting LARKWIRE_CHAT_ID is not a positive integer"},
    {"0", 0, "setting LARKWIRE_CHAT_ID is not a positive integer"},
    {"-42", 0, "setting LARKWIRE_CHAT_ID is not a positive integer"},
    {"+42", 0, "setting LARKWIRE_CHAT_ID is not a positive integer"},
    {"42 ", 0, "setting LARKWIRE_CHAT_ID is not a positive integer"},
    {"4x2", 0, "setting LARKWIRE_CHAT_ID is not a positive integer"},
};

TEST(Settings, ReadsPositiveIDs) {
  for (const auto& c : kIDCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env(kChatID, c.value);
    auto [id, err] = idSetting(kChatID);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err;
      EXPECT_EQ(id, c.id);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), c.error);
    }
  }
}

struct HostCase {
  const char* value;
  std::string_view error;
};

constexpr HostCase kHostCases[] = {
    {"hooks.example.org", ""},
    {"hooks.example.org:8443", ""},
    {"127.0.0.1:8443", ""},
    {nullptr, "setting LARKWIRE_WEBHOOK_HOST is not set"},
    {"hooks.example.org/path", "setting LARKWIRE_WEBHOOK_HOST is not a host name with an optional port"},
    {"hooks example.org", "setting LARKWIRE_WEBHOOK_HOST is not a host name with an optional port"},
    {"user@hooks.example.org", "setting LARKWIRE_WEBHOOK_HOST is not a host name with an optional port"},
    {".example.org", "setting LARKWIRE_WEBHOOK_HOST is not a host name with an optional port"},
    {"a..b", "setting LARKWIRE_WEBHOOK_HOST is not a host name with an optional port"},
};

TEST(Settings, ChecksTheWebhookHost) {
  for (const auto& c : kHostCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env(kWebhookHost, c.value);
    auto [host, err] = webhookHost();
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err;
      EXPECT_EQ(host, c.value);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), c.error);
    }
  }
}

TEST(Settings, MissingSettingFailsTheScenarioAtTheCallersLine) {
  ScopedEnv token(kBotToken, nullptr);
  ScopedEnv reply(kReplyMessageID, "17");
  Context t("TestX");
  EXPECT_EQ(requireID(t, kReplyMessageID), 17);
  EXPECT_FALSE(t.failed());
  unsigned line = __LINE__ + 1;
  EXPECT_EQ(requireText(t, kBotToken), std::nullopt);
  EXPECT_TRUE(t.failed());
  auto log = t.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].File, "settings_test.cpp");
  EXPECT_EQ(log[0].Line, line);
  EXPECT_EQ(log[0].Text, "setting LARKWIRE_BOT_TOKEN is not set");
}

}  // namespace
}  // namespace larkwire::scenarios
