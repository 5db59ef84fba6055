// Flood-limit waits, the retry helper on a fake clock, and conflict causes,
// the last two also against the stand-in.
#include "larkwire/retry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using testing::HasError;
using ::testing::IsEmpty;

// An error as the engine makes it from a service answer.
Error answerError(int status, std::int64_t code, std::string description, std::int64_t retry_after = 0) {
  // The text is built before description is moved into the answer. Status 200 puts the description
  // in the text; other statuses carry a reason phrase there, so a wait has to be read from the
  // answer.
  std::string text = status == 200 ? description : std::string(status == 429 ? "Too Many Requests" : "Bad Request");
  return Error(text, status == 200 ? ErrorKind::Service : ErrorKind::Status)
      .WithAnswer(
          {.Status = status, .ErrorCode = code, .Description = std::move(description), .RetryAfter = retry_after});
}

// The service's error code decides, so HTTP 200 with ok false counts too. A 429 takes its
// retry_after first and then a number in the description, while a 400 counts by its description
// alone. No wait is nullopt, not zero seconds.
TEST(FloodWait, ReadsRetryAfterOrTheDescriptionOfA429Or400) {
  struct Case {
    const char* label;
    Error err;
    std::optional<seconds> want;
  };
  // In the second row the two sources differ, 9 in the text and 3 in the field, so the result
  // shows which was read. The "Retry After 5" row pins that case doesn't matter.
  const Case cases[] = {
      {"429 with retry_after", answerError(429, 429, "Too Many Requests: retry after 7", 7), seconds{7}},
      {"retry_after wins over the text", answerError(429, 429, "Too Many Requests: retry after 9", 3), seconds{3}},
      {"429 text only", answerError(429, 429, "Too Many Requests: retry after 12"), seconds{12}},
      {"ok-false 429", answerError(200, 429, "Too Many Requests: retry after 2", 2), seconds{2}},
      {"400 text", answerError(400, 400, "Bad Request: FLOOD_WAIT, Retry After 5"), seconds{5}},
      {"400 ok-false text", answerError(200, 400, "Bad Request: retry after 4"), seconds{4}},
      {"400 ignores retry_after", answerError(400, 400, "Bad Request: chat not found", 6), std::nullopt},
      {"429 without any wait", answerError(429, 429, "Too Many Requests"), std::nullopt},
      {"negative number", answerError(429, 429, "retry after -3"), std::nullopt},
      {"phrase without number", answerError(429, 429, "retry after soon"), std::nullopt},
      {"other status", answerError(500, 500, "retry after 3", 3), std::nullopt},
      {"transport error", Error("Post \"x\": timeout", ErrorKind::Transport), std::nullopt},
      {"absent error", Error(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FloodWait(c.err), c.want);
  }
}

// A scripted call: gives the next error of its script (the absent one at the end)
// and counts the calls; the fake clock records the waits.
struct Script {
  std::vector<Error> errors;
  std::size_t calls = 0;
  std::vector<seconds> waits;

  // The number of calls so far picks the error, so a script of two errors fails calls 1 and 2 and
  // gives 42 from call 3 on.
  Result<int> call() {
    Error err = calls < errors.size() ? errors[calls] : Error();
    ++calls;
    if (err) return {0, err};
    return {42, {}};
  }
  // Replaces Sleep and leaves the caps and OnWait of p as given. The lambda keeps this, so the
  // Script has to stay in place for as long as the policy is used.
  FloodRetry policy(FloodRetry p = {}) {
    p.Sleep = [this](seconds s) { waits.push_back(s); };
    return p;
  }
};

const Error kWait3 = answerError(429, 429, "Too Many Requests: retry after 3", 3);
const Error kWait100 = answerError(429, 429, "Too Many Requests: retry after 100", 100);
const Error kNotFound = answerError(400, 400, "Bad Request: chat not found");

TEST(RetryFloodLimits, WaitsExactlyRetryAfterUntilTheCallSucceeds) {
  Script s{.errors = {kWait3, answerError(400, 400, "Bad Request: retry after 1")}};
  std::vector<std::pair<seconds, int>> told;
  FloodRetry p = s.policy();
  // OnWait gets the number of the attempt still to come, so the wait after attempt 1 is told as
  // {3, 2} and the next one as {1, 3}.
  p.OnWait = [&](seconds w, int next) { told.emplace_back(w, next); };
  auto [value, err] = RetryFloodLimits([&] { return s.call(); }, p);
  EXPECT_FALSE(err) << err;
  EXPECT_EQ(value, 42);
  EXPECT_EQ(s.calls, 3u);
  EXPECT_THAT(s.waits, ElementsAre(seconds{3}, seconds{1}));
  EXPECT_THAT(told, ElementsAre(std::pair{seconds{3}, 2}, std::pair{seconds{1}, 3}));
}

TEST(RetryFloodLimits, GivesUpWithTheLastErrorUnchanged) {
  struct Case {
    const char* label;
    std::vector<Error> errors;
    FloodRetry policy;
    std::size_t want_calls;
    std::vector<seconds> want_waits;
    // Empty means the call is expected to end in success, since the absent error has an empty
    // description.
    std::string want_description;
  };
  // The caps are upper limits that may be reached: a wait of 3 passes MaxWait 3. With MaxTotalWait
  // 7 two waits make 6 and a third would make 9, so the third error is returned without sleeping.
  // MaxAttempts counts the first call too, so 2 attempts leave room for one wait.
  const Case cases[] = {
      {"not a flood limit", {kNotFound}, {}, 1, {}, "Bad Request: chat not found"},
      {"flood then other error", {kWait3, kNotFound}, {}, 2, {seconds{3}}, "Bad Request: chat not found"},
      {"single wait above its cap", {kWait100}, {}, 1, {}, "Too Many Requests: retry after 100"},
      {"wait equal to its cap", {kWait3}, {.MaxWait = seconds{3}}, 2, {seconds{3}}, ""},
      {"total above its cap",
       {kWait3, kWait3, kWait3},
       {.MaxTotalWait = seconds{7}},
       3,
       {seconds{3}, seconds{3}},
       "Too Many Requests: retry after 3"},
      {"attempts used up",
       {kWait3, kWait3, kWait3},
       {.MaxAttempts = 2},
       2,
       {seconds{3}},
       "Too Many Requests: retry after 3"},
      {"one attempt never retries", {kWait3}, {.MaxAttempts = 1}, 1, {}, "Too Many Requests: retry after 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Script s{.errors = c.errors};
    auto [value, err] = RetryFloodLimits([&] { return s.call(); }, s.policy(c.policy));
    EXPECT_EQ(s.calls, c.want_calls);
    EXPECT_EQ(s.waits, c.want_waits);
    EXPECT_EQ(err.description(), c.want_description);
    EXPECT_EQ(bool(err), !c.want_description.empty());
  }
}

TEST(RetryFloodLimits, TakesCallsThatGiveAPlainError) {
  int calls = 0;
  std::vector<seconds> waits;
  FloodRetry p{.Sleep = [&](seconds s) { waits.push_back(s); }};
  Error err = RetryFloodLimits([&] { return ++calls == 1 ? kWait3 : Error(); }, p);
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 2);
  EXPECT_THAT(waits, ElementsAre(seconds{3}));
}

class ServiceRefusals : public testing::StandinSuite {};

TEST_F(ServiceRefusals, FloodLimitedSendIsRetriedAfterTheServiceWait) {
  auto b = bot();
  ASSERT_TRUE(b);
  // The fault answers one sendMessage and is then used up, which lets the second attempt reach the
  // normal handling and return the message.
  ASSERT_FALSE(server().InjectFault(
      {.Method = "sendMessage",
       .Send = standin::faults::Answer{
           .Status = 429,
           .Body = R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 2",)"
                   R"("parameters":{"retry_after":2}})"}}));
  std::vector<seconds> waits;
  const auto cfg = NewMessage(server().Options().ChatID, "hello");
  auto [msg, err] = RetryFloodLimits([&] { return b->Send(cfg); }, {.Sleep = [&](seconds s) { waits.push_back(s); }});
  EXPECT_FALSE(err) << err;
  EXPECT_EQ(msg.Text, "hello");
  EXPECT_THAT(waits, ElementsAre(seconds{2}));
}

TEST_F(ServiceRefusals, ConflictNamesAWebhookOrAnotherPoller) {
  auto b = bot();
  ASSERT_TRUE(b);

  // A set webhook refuses getUpdates; the text stays the reason phrase.
  ASSERT_FALSE(b->SetWebhook(NewWebhook("https://example.com/hook")).error);
  auto [none, webhook_err] = b->GetUpdates(NewUpdate(0));
  EXPECT_THAT(webhook_err, HasError("Conflict"));
  EXPECT_EQ(ConflictOf(webhook_err), ConflictCause::Webhook);
  // While the webhook is set getUpdates is refused, so it has to go before the polls below can
  // conflict with each other.
  ASSERT_FALSE(b->RemoveWebhook().error);

  // A second poll ends the first one waiting.
  auto waiting = std::async(std::launch::async, [&] {
    UpdateConfig config = NewUpdate(0);
    // The long timeout keeps this poll open until the second one arrives; without it the poll
    // could return before there is a conflict.
    config.Timeout = 50;
    return b->GetUpdates(config);
  });
  // Without this the poll of the main thread could arrive first, and the two would swap roles.
  ASSERT_TRUE(server().AwaitPolls(1, std::chrono::seconds{20}));
  auto [fresh, fresh_err] = b->GetUpdates(NewUpdate(0));
  EXPECT_FALSE(fresh_err) << fresh_err;
  auto [old, old_err] = waiting.get();
  EXPECT_THAT(old_err, HasError("Conflict"));
  EXPECT_EQ(ConflictOf(old_err), ConflictCause::OtherPoller);
  EXPECT_THAT(old, IsEmpty());

  EXPECT_EQ(ConflictOf(Error()), ConflictCause::None);
  // The wording alone is not enough: a 400 with the conflict text is None. A 409 whose wording is
  // not known is still a conflict, so it gives Unknown instead of None.
  EXPECT_EQ(ConflictOf(answerError(400, 400, "Conflict: terminated by other getUpdates request")), ConflictCause::None);
  EXPECT_EQ(ConflictOf(Error("Conflict", ErrorKind::Status)
                           .WithAnswer({.Status = 409, .ErrorCode = 409, .Description = "Conflict: something new"})),
            ConflictCause::Unknown);
}

}  // namespace
}  // namespace larkwire
