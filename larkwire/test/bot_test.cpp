#include "larkwire/bot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <thread>

#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::ErrorWant;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsError;
using testing::LogCapture;
using ::testing::Not;
using ::testing::StartsWith;

class Engine : public testing::StandinSuite {
 protected:
  // A client that skips verification, for tokens the stand-in refuses.
  static std::shared_ptr<BotAPI> unverified(std::string token) {
    return std::make_shared<BotAPI>(std::move(token), client());
  }
  static std::string urlPrefix(std::string_view method) {
    return "Post \"" + server().BaseURL() + "/bot<redacted>/" + std::string(method) + "\": ";
  }
};

struct EngineCase {
  const char* name;
  std::optional<standin::Fault> fault;
  bool wrong_token = false;
  ErrorWant want;        // the absent error by default
  bool want_ok = false;  // of the returned envelope
  std::int64_t want_envelope_code = 0;
};

standin::Fault answer(int status, std::string body) {
  return {.Method = "getMe", .Send = standin::faults::Answer{.Status = status, .Body = std::move(body)}};
}

TEST_F(Engine, TurnsEveryFailureIntoItsError) {
  const standin::Fault html{.Send = standin::faults::NotJSON{}};
  const EngineCase cases[] = {
      {.name = "wrong token",
       .wrong_token = true,
       .want = {.kind = ErrorKind::Status,
                .text = "Unauthorized",
                .status = 401,
                .code = 401,
                .description = "Unauthorized"}},
      {.name = "403 is forbidden whatever the body says",
       .fault = answer(403, R"({"ok":false,"error_code":403,"description":"Forbidden: bot was blocked by the user"})"),
       .want = {.kind = ErrorKind::Status,
                .text = "forbidden",
                .status = 403,
                .code = 403,
                .description = "Forbidden: bot was blocked by the user"}},
      {.name = "400 gives the reason phrase, the description goes to its field",
       .fault = answer(400, R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})"),
       .want = {.kind = ErrorKind::Status,
                .text = "Bad Request",
                .status = 400,
                .code = 400,
                .description = "Bad Request: chat not found"}},
      {.name = "429 carries retry_after",
       .fault = answer(429, R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 7",)"
                            R"("parameters":{"retry_after":7}})"),
       .want = {.kind = ErrorKind::Status,
                .text = "Too Many Requests",
                .status = 429,
                .code = 429,
                .description = "Too Many Requests: retry after 7",
                .retry_after = 7}},
      {.name = "500 with a plain body",
       .fault = answer(500, "oops"),
       .want = {.kind = ErrorKind::Status, .text = "Internal Server Error", .status = 500}},
      {.name = "302 is not followed",
       .fault = answer(302, "<a href=\"/\">moved</a>"),
       .want = {.kind = ErrorKind::Status, .text = "Found", .status = 302}},
      {.name = "unknown status gives empty text",
       .fault = answer(599, "?"),
       .want = {.kind = ErrorKind::Status, .text = "", .status = 599}},
      {.name = "200 with ok false gives the description and the envelope",
       .fault = answer(200, R"({"ok":false,"error_code":400,"description":"Bad Request: message text is empty",)"
                            R"("parameters":{"migrate_to_chat_id":-1001234567890}})"),
       .want = {.kind = ErrorKind::Service,
                .text = "Bad Request: message text is empty",
                .status = 200,
                .code = 400,
                .description = "Bad Request: message text is empty",
                .migrate_to_chat_id = -1001234567890},
       .want_envelope_code = 400},
      {.name = "200 that is not JSON",
       .fault = html,
       .want = {.kind = ErrorKind::Decode, .text = "", .status = 200, .reason = "answer is not JSON"}},
      {.name = "200 with ok true and no result", .fault = answer(200, R"({"ok":true})"), .want_ok = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    if (c.fault) {
      ASSERT_FALSE(server().InjectFault(*c.fault));
    }
    auto bot = unverified(c.wrong_token ? testing::wrongToken() : token());
    auto [env, err] = bot->MakeRequest("getMe");
    EXPECT_THAT(err, IsError(c.want));
    EXPECT_EQ(env.Ok, c.want_ok);
    EXPECT_EQ(env.Result, "");
    EXPECT_EQ(env.ErrorCode, c.want_envelope_code);
    EXPECT_EQ(env.Parameters != nullptr, c.want.migrate_to_chat_id != 0);
  }
}

// What a program prints of an error (operator<<, describe()) names the service's code and
// reason, while message() stays the bare text that callers compare.
TEST_F(Engine, PrintedErrorsCarryTheServicesCodeAndDescription) {
  struct Case {
    const char* name;
    std::optional<standin::Fault> fault;
    const char* want_text;
    const char* want_printed;
  };
  const Case cases[] = {
      {"a message to an unknown chat", std::nullopt, "Bad Request", "Bad Request (400): chat not found"},
      {"403 keeps its lower-case text",
       standin::Fault{
           .Method = "sendMessage",
           .Send =
               standin::faults::Answer{
                   .Status = 403,
                   .Body = R"({"ok":false,"error_code":403,"description":"Forbidden: bot was blocked by the user"})"}},
       "forbidden", "forbidden (403): bot was blocked by the user"},
      {"200 with ok false",
       standin::Fault{
           .Method = "sendMessage",
           .Send =
               standin::faults::Answer{
                   .Status = 200,
                   .Body = R"({"ok":false,"error_code":400,"description":"Bad Request: message text is empty"})"}},
       "Bad Request: message text is empty", "Bad Request (400): message text is empty"},
      {"a description that does not repeat the phrase",
       standin::Fault{
           .Method = "sendMessage",
           .Send = standin::faults::Answer{.Status = 502,
                                           .Body = R"({"ok":false,"error_code":502,"description":"upstream gone"})"}},
       "Bad Gateway", "Bad Gateway (502): upstream gone"},
      {"a status without a body to tell more",
       standin::Fault{.Method = "sendMessage", .Send = standin::faults::Answer{.Status = 500, .Body = "oops"}},
       "Internal Server Error", "Internal Server Error (500)"},
      {"an unknown status, whose text is empty",
       standin::Fault{.Method = "sendMessage", .Send = standin::faults::Answer{.Status = 599, .Body = "?"}}, "",
       "HTTP status (599)"},
      {"an answer that is not JSON", standin::Fault{.Method = "sendMessage", .Send = standin::faults::NotJSON{}}, "",
       "answer is not JSON"},
  };
  auto b = bot();
  ASSERT_TRUE(b);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    if (c.fault) {
      ASSERT_FALSE(server().InjectFault(*c.fault));
    }
    auto [sent, err] = b->Send(NewMessage(424242424242, "hello"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want_text);
    EXPECT_EQ(err.describe(), c.want_printed);
    std::ostringstream printed;
    printed << err;
    EXPECT_EQ(printed.str(), c.want_printed);
  }
  server().ClearFaults();
  // A wrong token, refused at construction, and the absent error.
  auto [nobody, token_err] = NewBotAPIWithClient(testing::wrongToken(), client());
  EXPECT_EQ(token_err.message(), "Unauthorized");
  EXPECT_EQ(token_err.describe(), "Unauthorized (401)");
  EXPECT_EQ(Error{}.describe(), "<nil>");
}

TEST_F(Engine, TransportFailuresNameTheURLWithoutTheToken) {
  const standin::Fault cut{.Send = standin::faults::CutBody{}};
  const standin::Fault dropped{.Send = standin::faults::DropConnection{}};
  for (const auto& fault : {cut, dropped}) {
    SCOPED_TRACE(std::holds_alternative<standin::faults::CutBody>(fault.Send) ? "body cut short"
                                                                              : "connection dropped");
    server().ClearFaults();
    ASSERT_FALSE(server().InjectFault(fault));
    auto [env, err] = unverified(token())->MakeRequest("getMe");
    EXPECT_EQ(err.kind(), ErrorKind::Transport);
    EXPECT_THAT(err.message(), StartsWith(urlPrefix("getMe")));
    EXPECT_THAT(err.message(), Not(HasSubstr(token())));
    EXPECT_FALSE(env.Ok);
  }
}

TEST_F(Engine, ConnectionAndTLSFailuresNeverShowTheToken) {
  struct Case {
    const char* name;
    HttpOptions options;
    std::string prefix;
  };
  const Case cases[] = {
      {"connection refused", {.BaseURL = "http://127.0.0.1:1"}, "Post \"http://127.0.0.1:1/bot<redacted>/getMe\": "},
      {"untrusted certificate", {.BaseURL = server().BaseURL()}, urlPrefix("getMe")},
      {"unknown host",
       {.BaseURL = "https://no-such-host.invalid"},
       "Post \"https://no-such-host.invalid/bot<redacted>/getMe\": "},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [bot, err] = NewBotAPIWithClient(token(), std::make_shared<HttpClient>(c.options));
    EXPECT_EQ(bot, nullptr);
    EXPECT_EQ(err.kind(), ErrorKind::Transport);
    EXPECT_THAT(err.message(), StartsWith(c.prefix));
    EXPECT_THAT(err.message(), Not(HasSubstr(token())));
  }
  for (const auto& line : capture.lines()) EXPECT_THAT(line, Not(HasSubstr(token())));
}

TEST_F(Engine, ConstructionVerifiesTheToken) {
  auto [bot, err] = NewBotAPIWithClient(token(), client());
  ASSERT_FALSE(err) << err;
  ASSERT_NE(bot, nullptr);
  EXPECT_EQ(bot->Token, token());
  EXPECT_FALSE(bot->Debug);
  EXPECT_EQ(bot->Buffer, 100);
  EXPECT_EQ(bot->Self.ID, std::stoll(token().substr(0, token().find(':'))));
  EXPECT_EQ(bot->Self.FirstName, server().Options().BotFirstName);
  EXPECT_EQ(bot->Self.UserName, server().Options().BotUserName);

  auto [refused, refused_err] = NewBotAPIWithClient(testing::wrongToken(), client());
  EXPECT_EQ(refused, nullptr);
  EXPECT_THAT(refused_err, HasError("Unauthorized"));

  // The empty token is still sent; the service answers 404.
  auto [empty, empty_err] = NewBotAPIWithClient("", client());
  EXPECT_EQ(empty, nullptr);
  EXPECT_THAT(empty_err, HasError("Not Found"));
}

TEST_F(Engine, RefusesTokensThatWouldChangeTheURL) {
  const std::string bad[] = {"1:a/b",  "1:a?b",      "1:a#b",  "1:a%2Fb",
                             "1:a b",  "1:a\tb",     "1:a\nb", std::string("1:a\0b", 5),
                             "1:\x7f", "1:\xc3\xa9", "1:a\\b"};
  for (const auto& t : bad) {
    SCOPED_TRACE(t);
    auto [bot, err] = NewBotAPIWithClient(t, client());
    EXPECT_EQ(bot, nullptr);
    EXPECT_THAT(err, HasError("invalid token: it holds a character that is not allowed in a URL path"));
    EXPECT_EQ(err.kind(), ErrorKind::Invalid);
  }
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(Engine, PostsAnExactFormBody) {
  auto bot = unverified(token());
  Values fields{{"text", {"hello world & more"}}, {"chat_id", {"-100"}}, {"a", {"1", "2"}}};
  static_cast<void>(bot->MakeRequest("getMe", fields));  // the answer does not matter here
  static_cast<void>(bot->MakeRequest("getMe"));
  Values big{{"text", {std::string(2 << 20, 'x')}}};  // large enough for curl to want "Expect: 100-continue"
  static_cast<void>(bot->MakeRequest("getMe", big));

  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string want_bodies[] = {"a=1&a=2&chat_id=-100&text=hello+world+%26+more", "",
                                     "text=" + std::string(2 << 20, 'x')};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = requests[i];
    EXPECT_EQ(r.HTTPMethod, "POST");
    EXPECT_EQ(r.Path, "/bot<token>/getMe");
    EXPECT_EQ(r.Body, want_bodies[i]);
    auto header = [&](std::string_view name) -> std::optional<std::string> {
      for (const auto& [k, v] : r.Headers) {
        if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
      }
      return std::nullopt;
    };
    EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header("Content-Length"), std::to_string(want_bodies[i].size()));
    EXPECT_EQ(header("Expect"), std::nullopt);
    EXPECT_EQ(header("Transfer-Encoding"), std::nullopt);
  }
}

TEST_F(Engine, RefusesMethodNamesThatWouldChangeTheURL) {
  auto bot = unverified(token());
  for (std::string_view endpoint : {"", "get/Me", "getMe?x=1", "../getMe"}) {
    SCOPED_TRACE(endpoint);
    EXPECT_THAT(bot->MakeRequest(endpoint).error,
                HasError("invalid method name: only letters, digits and \"_\" are allowed"));
  }
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(Engine, DebugLogsOneLinePerRequestAndThreeForGetMe) {
  auto bot = unverified(token());
  {
    LogCapture quiet;
    static_cast<void>(bot->MakeRequest("getMe"));
    static_cast<void>(bot->GetMe());
    EXPECT_TRUE(quiet.lines().empty());
  }
  bot->Debug = true;
  {
    LogCapture one;
    static_cast<void>(bot->MakeRequest("getMe"));
    auto lines = one.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(" getMe {\"ok\":true,\"result\":{"));
  }
  {
    LogCapture three;
    auto [me, err] = bot->GetMe();
    ASSERT_FALSE(err) << err;
    auto lines = three.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0].substr(20), StartsWith("getMe {"));
    EXPECT_EQ(lines[1].substr(20), "getMe req : map[]\n");
    EXPECT_EQ(lines[2].substr(20), "getMe resp: " + DebugString(me) + "\n");
    for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token())));
  }
}

TEST_F(Engine, DebugLineCannotBeSplitByTheBody) {
  auto bot = unverified(token());
  bot->Debug = true;
  ASSERT_FALSE(server().InjectFault(answer(200, "{\"ok\":true}\r\n2026/01/01 00:00:00 forged line\n")));
  LogCapture capture;
  static_cast<void>(bot->MakeRequest("getMe"));
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "getMe {\"ok\":true}\\r\\n2026/01/01 00:00:00 forged line\\n\n");
}

TEST_F(Engine, GetMeWithoutResultGivesEmptyUser) {
  ASSERT_FALSE(server().InjectFault(answer(200, R"({"ok":true})")));
  auto [me, err] = unverified(token())->GetMe();
  EXPECT_FALSE(err) << err;
  EXPECT_EQ(me.ID, 0);
  EXPECT_EQ(me.FirstName, "");
}

TEST_F(Engine, OneClientServesManyThreads) {
  auto bot = this->bot();
  ASSERT_NE(bot, nullptr);
  constexpr int kThreads = 16;
  constexpr int kCalls = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        auto [me, err] = bot->GetMe();
        if (err || me.ID != bot->Self.ID) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace larkwire
