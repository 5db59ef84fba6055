#include "log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "larkwire/log.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::LogCapture;

TEST(Logger, WritesDateTimeAndOneLineFeed) {
  LogCapture capture;
  Log("hello");
  Log("already ended\n");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous)) << lines[0];
  EXPECT_EQ(lines[0].substr(20), "hello\n");
  EXPECT_EQ(lines[1].substr(20), "already ended\n");
}

TEST(Logger, MasksRegisteredSecretsUntilWithdrawn) {
  LogCapture capture;
  detail::addLogSecret("s3cret");
  detail::addLogSecret("s3cret");
  Log("a s3cret and s3cret");
  detail::removeLogSecret("s3cret");
  Log("still s3cret");  // one registration is left
  detail::removeLogSecret("s3cret");
  Log("now s3cret");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(20), "a <redacted> and <redacted>\n");
  EXPECT_EQ(lines[1].substr(20), "still <redacted>\n");
  EXPECT_EQ(lines[2].substr(20), "now s3cret\n");
}

TEST(Logger, EscapesControlBytesOfUntrustedText) {
  struct Case {
    std::string_view in, want;
  };
  constexpr Case kCases[] = {
      {"plain {\"ok\":true}", "plain {\"ok\":true}"},
      {"a\r\nfake line", "a\\r\\nfake line"},
      {"tab\there", "tab\\there"},
      {std::string_view("nul\0bell\x07"
                        "del\x7f",
                        13),
       "nul\\x00bell\\x07del\\x7f"},
      {"\xc3\xa9 stays", "\xc3\xa9 stays"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(detail::escapeControlBytes(c.in), c.want);
  }
}

TEST(Logger, RedactReplacesEveryOccurrence) {
  EXPECT_EQ(detail::redact("xTOKy TOK", "TOK"), "x<redacted>y <redacted>");
  EXPECT_EQ(detail::redact("nothing", ""), "nothing");
}

TEST(Logger, DropsLinesBelowItsLevelAndTellsALevelSinkEachLevel) {
  struct Case {
    LogLevel least;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {LogLevel::Debug, {"0 d\n", "1 i\n", "2 e\n"}},
      {LogLevel::Info, {"1 i\n", "2 e\n"}},
      {LogLevel::Error, {"2 e\n"}},
      {LogLevel::Off, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.least));
    std::vector<std::string> got;
    SetLevelLogSink([&](LogLevel level, std::string_view line) {
      got.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(line.substr(20)));
    });
    SetLogLevel(c.least);
    EXPECT_EQ(GetLogLevel(), c.least);
    Log(LogLevel::Debug, "d");
    Log("i");
    Log(LogLevel::Error, "e");
    SetLogLevel(LogLevel::Debug);
    SetLevelLogSink({});
    EXPECT_EQ(got, c.want);
  }
}

TEST(Logger, AClientsDebugLinesFollowTheLevel) {
  auto [server, err] = standin::Server::Start({.Token = testing::randomToken()});
  ASSERT_FALSE(err) << err;
  HttpOptions options{.BaseURL = server->BaseURL(), .CAFile = server->CAFile()};
  auto [bot, bot_err] = NewBotAPIWithClient(server->Options().Token, std::make_shared<HttpClient>(options));
  ASSERT_FALSE(bot_err) << bot_err;
  bot->Debug = true;
  LogCapture capture;
  SetLogLevel(LogLevel::Info);
  EXPECT_FALSE(bot->GetMe().error);
  SetLogLevel(LogLevel::Debug);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(bot->GetMe().error);
  EXPECT_EQ(capture.lines().size(), 3u);
}

}  // namespace
}  // namespace larkwire
