#include "larkwire/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "larkwire/larkwire.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::HasError;

// Supplies `announced` bytes of Size() but only `text` of content, in small pieces.
class PieceSource : public BodySource {
 public:
  PieceSource(std::string text, std::int64_t announced, Error fail = {})
      : text_(std::move(text)), announced_(announced), fail_(std::move(fail)) {}
  std::int64_t Size() const override { return announced_; }
  Result<std::size_t> Read(char* buf, std::size_t buf_size) override {
    if (fail_ && pos_ > 0) return {0, fail_};
    std::size_t n = std::min({buf_size, text_.size() - pos_, std::size_t{3}});
    std::copy_n(text_.data() + pos_, n, buf);
    pos_ += n;
    return {n, {}};
  }
  bool Rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::string text_;
  std::int64_t announced_;
  Error fail_;
  std::size_t pos_ = 0;
};

// A body whose every read runs out of memory, inside curl's read callback.
class HungrySource : public BodySource {
 public:
  std::int64_t Size() const override { return 10; }
  Result<std::size_t> Read(char* /*buf*/, std::size_t /*buf_size*/) override { throw std::bad_alloc(); }
};

class Http : public testing::StandinSuite {
 protected:
  HttpRequest streamed(BodySource& source) const {
    return {server().BaseURL() + "/bot" + token() + "/getMe", "application/x-www-form-urlencoded", {}, &source};
  }
};

TEST_F(Http, StreamsABodyWithItsExactLength) {
  PieceSource source("a=1&text=streamed+in+pieces", 27);
  auto [answer, err] = client()->Post(streamed(source));
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(answer.Status, 200);
  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Body, "a=1&text=streamed+in+pieces");
}

TEST_F(Http, StopsWhenTheStreamFailsOrEndsEarly) {
  struct Case {
    const char* name;
    PieceSource source;
    const char* want;
  };
  Case cases[] = {
      {"ends early", PieceSource("a=1", 6), "request body ended 3 bytes before its announced size"},
      {"read fails", PieceSource("a=123456", 8, Error("disk gone", ErrorKind::IO)), "disk gone"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [answer, err] = client()->Post(streamed(c.source));
    EXPECT_THAT(err, HasError(c.want));
    EXPECT_EQ(err.kind(), ErrorKind::IO);
    EXPECT_EQ(answer.Status, 0);
  }
}

// The failed allocation is not thrown through curl's C frames: it ends the post as an error.
TEST_F(Http, AStreamOutOfMemoryFailsThePostWithAMemoryError) {
  HungrySource source;
  auto [answer, err] = client()->Post(streamed(source));
  EXPECT_THAT(err, HasError("out of memory"));
  EXPECT_EQ(err.kind(), ErrorKind::Memory);
  EXPECT_EQ(answer.Status, 0);
}

TEST_F(Http, ReusesTheClientAfterAFailure) {
  auto http = client();
  PieceSource bad("a=1", 6);
  static_cast<void>(http->Post(streamed(bad)));
  std::string body;
  auto [answer, err] = http->Post(
      {server().BaseURL() + "/bot" + token() + "/getMe", "application/x-www-form-urlencoded", body, nullptr});
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(answer.Status, 200);
}

// A URL is parsed once per handle; one that does not parse, or names a scheme
// other than http(s), fails as curl reports it, between requests that are served.
TEST_F(Http, AURLThatDoesNotParseFailsAsCurlSaysIt) {
  auto http = client();
  const HttpRequest get_me{server().BaseURL() + "/bot" + token() + "/getMe", "application/x-www-form-urlencoded", "",
                           nullptr};
  struct Case {
    std::string url;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"http://[::1/getMe", "URL using bad/illegal format or missing URL"},
      {"http://127.0.0.1:99999/getMe", "URL using bad/illegal format or missing URL"},
      {"http://exa mple.org/getMe", "URL using bad/illegal format or missing URL"},
      {"ftp://127.0.0.1/getMe", "Unsupported protocol"},
      {"", "URL using bad/illegal format or missing URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto [answer, err] = http->Post(get_me);
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(answer.Status, 200);
    auto [bad, bad_err] = http->Post({c.url, "application/x-www-form-urlencoded", "", nullptr});
    EXPECT_EQ(bad_err.kind(), ErrorKind::Transport);
    EXPECT_THAT(bad_err.message(), ::testing::StartsWith(c.text));
  }
}

// A caller that keeps one response has its answers read into the same storage;
// a failure leaves the response empty rather than half filled.
TEST_F(Http, ReadsIntoTheCallersResponseAndEmptiesItOnAFailure) {
  auto http = client();
  const HttpRequest get_me{server().BaseURL() + "/bot" + token() + "/getMe", "application/x-www-form-urlencoded", "",
                           nullptr};
  HttpResponse answer;
  answer.Body.reserve(std::size_t{1} << 16);
  const char* storage = answer.Body.data();
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(http->Post(get_me, answer));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_NE(answer.Body.find("\"ok\":true"), std::string::npos) << answer.Body;
    EXPECT_EQ(answer.Body.data(), storage);
  }
  PieceSource bad("a=1", 6);
  EXPECT_THAT(http->Post(streamed(bad), answer), HasError("request body ended 3 bytes before its announced size"));
  EXPECT_EQ(answer.Status, 0);
  EXPECT_TRUE(answer.Body.empty());
}

// A request made while another one's answer is being read on the same thread
// (here from a log sink) is read into a response of its own.
TEST_F(Http, ARequestFromALogSinkLeavesTheAnswerBeingReadIntact) {
  auto outer = bot();
  auto inner = bot();
  outer->Debug = true;
  bool asked = false;
  std::string inner_name;
  auto [msg, err] = [&] {
    const testing::ScopedLogSink sink([&](std::string_view line) {
      if (asked || line.find("sendMessage {") == std::string_view::npos) return;  // the answer, as it is read
      asked = true;
      auto [me, me_err] = inner->GetMe();
      EXPECT_FALSE(me_err) << me_err;
      inner_name = me.UserName;
    });
    return outer->Send(NewMessage(server().Options().ChatID, "the outer request's text"));
  }();
  ASSERT_FALSE(err) << err;
  EXPECT_TRUE(asked);
  EXPECT_EQ(msg.Text, "the outer request's text");
  EXPECT_EQ(inner_name, server().Options().BotUserName);
}

// A pooled handle keeps the headers of its last request; each request must
// still go out with its own content type, also when the type changes back.
TEST_F(Http, SendsEachRequestsOwnContentTypeOnAReusedConnection) {
  auto http = client();
  const std::string url = server().BaseURL() + "/bot" + token() + "/getMe";
  const std::string types[] = {"application/x-www-form-urlencoded", "multipart/form-data; boundary=xyz",
                               "application/x-www-form-urlencoded"};
  for (const auto& type : types) static_cast<void>(http->Post({url, type, "", nullptr}));  // statuses aside
  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), std::size(types));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(types[i]);
    std::vector<std::string> sent;
    for (const auto& [name, value] : requests[i].Headers) {
      if (strcasecmp(name.c_str(), "Content-Type") == 0) sent.push_back(value);
    }
    EXPECT_EQ(sent, std::vector<std::string>{types[i]});
  }
}

// No User-Agent by default; the one set is sent as given, and one that could
// end its line and start another header is not sent at all.
TEST_F(Http, SendsTheUserAgentSetAndNoneThatCouldSplitTheHeader) {
  struct Case {
    std::string agent;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"", {}},
      {"mybot/2.1 (+https://example.org)", {"mybot/2.1 (+https://example.org)"}},
      {"mybot\r\nX-Injected: 1", {}},
      {std::string("mybot\0x", 7), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    server().ClearRequests();
    auto http = client(HttpOptions{.UserAgent = c.agent});
    const std::string url = server().BaseURL() + "/bot" + token() + "/getMe";
    ASSERT_FALSE(http->Post({url, "application/x-www-form-urlencoded", "", nullptr}).error);
    auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& [name, value] : requests[0].Headers) {
      if (strcasecmp(name.c_str(), "User-Agent") == 0) sent.push_back(value);
      EXPECT_NE(strcasecmp(name.c_str(), "X-Injected"), 0);
    }
    EXPECT_EQ(sent, c.sent);
  }
}

// Sets (or, for nullptr, unsets) an environment variable while alive, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(Http, OptionsFromTheEnvironmentAreCheckedBeforeUse) {
  testing::TempDir dir;
  const std::string ca = server().CAFile();
  struct Case {
    const char* name;
    const char* url;
    std::string ca_file;  // "" leaves LARKWIRE_CA_FILE unset
    std::string want_error;
  };
  const Case cases[] = {
      {"nothing set keeps the defaults", nullptr, "", ""},
      {"a local Bot API server over plain HTTP", "http://127.0.0.1:8081", "", ""},
      {"plain HTTP to this machine by name", "http://localhost:8081", "", ""},
      {"plain HTTP to the IPv6 loopback", "http://[::1]:8081", "", ""},
      {"a path prefix", "https://proxy.example/telegram", "", ""},
      {"not a URL", "https://exa mple.org", "", "LARKWIRE_API_URL is not a URL"},
      {"another scheme", "ftp://example.org", "", "LARKWIRE_API_URL must start with https://"},
      {"no host", "https:///x", "", "LARKWIRE_API_URL names no host"},
      {"a user", "https://me:secret@example.org", "", "LARKWIRE_API_URL must not hold a user name or password"},
      {"a query", "https://example.org?x=1", "", "LARKWIRE_API_URL must not hold a query or fragment"},
      {"a trailing slash", "https://example.org/", "", "LARKWIRE_API_URL must not end with \"/\""},
      {"plain HTTP to another machine", "http://example.org", "", "LARKWIRE_API_URL uses http:// for another machine"},
      {"a missing CA file", nullptr, (dir.path() / "none.pem").string(),
       "LARKWIRE_CA_FILE \"" + (dir.path() / "none.pem").string() + "\" is not a file"},
      {"a directory as CA file", nullptr, dir.path().string(),
       "LARKWIRE_CA_FILE \"" + dir.path().string() + "\" is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv url("LARKWIRE_API_URL", c.url);
    ScopedEnv ca_file("LARKWIRE_CA_FILE", c.ca_file.empty() ? nullptr : c.ca_file.c_str());
    auto [options, err] = HttpOptionsFromEnvironment(HttpOptions{.UserAgent = "kept"});
    if (c.want_error.empty()) {
      EXPECT_FALSE(err) << err;
      EXPECT_EQ(options.BaseURL, c.url != nullptr ? c.url : std::string(ServiceBaseURL));
      EXPECT_EQ(options.UserAgent, "kept");
    } else {
      EXPECT_EQ(err.kind(), ErrorKind::Invalid);
      EXPECT_THAT(err.message(), ::testing::StartsWith(c.want_error));
      EXPECT_THAT(err.message(), ::testing::Not(::testing::HasSubstr("secret")));
    }
  }
  // Set to the stand-in, the options reach it.
  ScopedEnv url("LARKWIRE_API_URL", server().BaseURL().c_str());
  ScopedEnv ca_file("LARKWIRE_CA_FILE", ca.c_str());
  auto [options, err] = HttpOptionsFromEnvironment();
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(options.CAFile, ca);
  auto [bot, bot_err] = NewBotAPIWithClient(token(), std::make_shared<HttpClient>(options));
  EXPECT_FALSE(bot_err) << bot_err;
}

}  // namespace
}  // namespace larkwire
