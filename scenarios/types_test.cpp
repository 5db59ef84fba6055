// The in-memory scenarios of the records' own operations. They need no setting
// and no network; a failed one only marks itself failed.
#include "larkwire/types.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "larkwire/http.hpp"
#include "runner.hpp"
#include "table.hpp"

namespace larkwire::scenarios {
namespace {

void expect(Context& t, bool held) {
  if (!held) t.markFailed();
}

// A message whose only non-empty field is its text.
Message withText(std::string text) {
  Message m;
  m.Text = std::move(text);
  return m;
}

// A chat with the fixed identifier and the given type.
Chat chatOf(std::string type) {
  Chat c;
  c.ID = 10;
  c.Type = std::move(type);
  return c;
}

User testUser(std::string user_name) {
  User u;
  u.FirstName = "Test";
  u.LastName = "Test";
  u.UserName = std::move(user_name);
  return u;
}

void TestUserStringWith(Context& t) { expect(t, testUser("").String() == "Test Test"); }

void TestUserStringWithUserName(Context& t) { expect(t, testUser("@test").String() == "@test"); }

void TestMessageTime(Context& t) {
  // The platform's own conversion of the epoch into local time.
  std::time_t epoch = 0;
  std::tm local{};
  if (localtime_r(&epoch, &local) == nullptr) {
    t.markFailed();
    return;
  }
  auto got = withText("").Time();
  expect(t, got.Instant == std::chrono::sys_seconds{} && got.UTCOffset == std::chrono::seconds(local.tm_gmtoff) &&
                got.Zone == std::string_view(local.tm_zone != nullptr ? local.tm_zone : "") &&
                got.Local.tm_year == local.tm_year && got.Local.tm_yday == local.tm_yday &&
                got.Local.tm_hour == local.tm_hour && got.Local.tm_min == local.tm_min &&
                got.Local.tm_isdst == local.tm_isdst);
}

void TestMessageIsCommandWithCommand(Context& t) { expect(t, withText("/command").IsCommand()); }

void TestIsCommandWithText(Context& t) { expect(t, !withText("some text").IsCommand()); }

void TestIsCommandWithEmptyText(Context& t) { expect(t, !withText("").IsCommand()); }

void TestCommandWithCommand(Context& t) { expect(t, withText("/command").Command() == "command"); }

void TestCommandWithEmptyText(Context& t) { expect(t, withText("").Command().empty()); }

void TestCommandWithNonCommand(Context& t) { expect(t, withText("test text").Command().empty()); }

void TestCommandWithBotName(Context& t) { expect(t, withText("/command@testbot").Command() == "command"); }

void TestMessageCommandArgumentsWithArguments(Context& t) {
  expect(t, withText("/command with arguments").CommandArguments() == "with arguments");
}

void TestMessageCommandArgumentsWithoutArguments(Context& t) {
  expect(t, withText("/command").CommandArguments().empty());
}

void TestMessageCommandArgumentsForNonCommand(Context& t) {
  expect(t, withText("test text").CommandArguments().empty());
}

void TestMessageEntityParseURLGood(Context& t) {
  MessageEntity entity;
  entity.URL = "https://www.example.com/path?query=1";
  auto [url, err] = entity.ParseURL();
  expect(t, !err);
}

void TestMessageEntityParseURLBad(Context& t) {
  MessageEntity entity;
  auto [url, err] = entity.ParseURL();
  expect(t, static_cast<bool>(err));
}

void TestChatIsPrivate(Context& t) { expect(t, chatOf("private").IsPrivate()); }

void TestChatIsGroup(Context& t) { expect(t, chatOf("group").IsGroup()); }

void TestChatIsChannel(Context& t) { expect(t, chatOf("channel").IsChannel()); }

void TestChatIsSuperGroup(Context& t) { expect(t, chatOf("supergroup").IsSuperGroup()); }

void TestFileLink(Context& t) {
  File file;
  file.FilePath = "test/test.txt";
  expect(t, file.Link("token") == std::string(ServiceBaseURL) + "/file/bottoken/test/test.txt");
}

constexpr Scenario kScenarios[] = {
    {"TestUserStringWith", &TestUserStringWith},
    {"TestUserStringWithUserName", &TestUserStringWithUserName},
    {"TestMessageTime", &TestMessageTime},
    {"TestMessageIsCommandWithCommand", &TestMessageIsCommandWithCommand},
    {"TestIsCommandWithText", &TestIsCommandWithText},
    {"TestIsCommandWithEmptyText", &TestIsCommandWithEmptyText},
    {"TestCommandWithCommand", &TestCommandWithCommand},
    {"TestCommandWithEmptyText", &TestCommandWithEmptyText},
    {"TestCommandWithNonCommand", &TestCommandWithNonCommand},
    {"TestCommandWithBotName", &TestCommandWithBotName},
    {"TestMessageCommandArgumentsWithArguments", &TestMessageCommandArgumentsWithArguments},
    {"TestMessageCommandArgumentsWithoutArguments", &TestMessageCommandArgumentsWithoutArguments},
    {"TestMessageCommandArgumentsForNonCommand", &TestMessageCommandArgumentsForNonCommand},
    {"TestMessageEntityParseURLGood", &TestMessageEntityParseURLGood},
    {"TestMessageEntityParseURLBad", &TestMessageEntityParseURLBad},
    {"TestChatIsPrivate", &TestChatIsPrivate},
    {"TestChatIsGroup", &TestChatIsGroup},
    {"TestChatIsChannel", &TestChatIsChannel},
    {"TestChatIsSuperGroup", &TestChatIsSuperGroup},
    {"TestFileLink", &TestFileLink},
};

}  // namespace

std::span<const Scenario> typeScenarios() { return kScenarios; }

}  // namespace larkwire::scenarios
