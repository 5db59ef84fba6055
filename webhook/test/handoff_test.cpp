// The receiver with a Handoff: each POST waits for the program's answer, so the stand-in
// delivers again whatever was not answered 200: refused, given back, or left too long.
#include <condition_variable>
#include <mutex>

#include "larkwire/helpers.hpp"
#include "larkwire/webhook.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace handoff_test {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // only a failing test waits this long

// What the handoff was given, in order, with each POST's answer; it takes updates while `take`.
class Taken {
 public:
  WebhookHandoff hook() {
    return [this](const Update& update, WebhookAnswer answer) {
      std::lock_guard lock(mutex_);
      if (!take_) return false;
      got_.push_back({update.UpdateID, std::move(answer)});
      cv_.notify_all();
      return true;
    };
  }
  void take(bool on) {
    std::lock_guard lock(mutex_);
    take_ = on;
  }
  // Waits until n updates were taken; then the id and answer of the n-th.
  std::pair<std::int64_t, WebhookAnswer> await(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kPatience, [&] { return got_.size() >= n; })) return {0, {}};
    return got_[n - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::int64_t, WebhookAnswer>> got_;
  bool take_ = true;
};

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = testing::randomToken();
    auto [server, err] = standin::Server::Start({.Token = token_});
    ASSERT_FALSE(err) << err;
    server_ = std::move(server);
    auto client = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server_->BaseURL(), .CAFile = server_->CAFile()});
    auto [bot, bot_err] = NewBotAPIWithClient(token_, client);
    ASSERT_FALSE(bot_err) << bot_err;
    bot_ = bot;
  }

  void listen(WebhookServerOptions options) {
    options.Handoff = taken_.hook();
    auto [hook, err] = WebhookServer::Start(std::move(options));
    ASSERT_FALSE(err) << err;
    hook_ = std::move(hook);
    auto [env, set_err] = bot_->SetWebhook(NewWebhook(hook_->URL()));
    ASSERT_FALSE(set_err) << set_err;
  }

  bool pending(std::int64_t id) const {
    const auto ids = server_->PendingUpdateIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  bool awaitError(std::string_view text) const {
    return testing::eventually([&] { return server_->Webhook().LastErrorMessage == text; }, kPatience);
  }

  std::string token_;
  std::unique_ptr<standin::Server> server_;
  std::shared_ptr<BotAPI> bot_;
  Taken taken_;
  std::unique_ptr<WebhookServer> hook_;
};

TEST_F(Handoff, AnswersThePostOnlyWhenTheProgramSaysItWasHandled) {
  listen({});
  const std::int64_t id = server_->PushText("one");
  ASSERT_GT(id, 0);
  auto [got, answer] = taken_.await(1);
  ASSERT_EQ(got, id);
  // Taken but not answered: the service still holds it, and its queue stays empty.
  EXPECT_TRUE(pending(id));
  EXPECT_EQ(hook_->Updates().Size(), 0u);
  answer(true);
  EXPECT_TRUE(testing::eventually([&] { return !pending(id); }, kPatience));
  EXPECT_EQ(server_->Webhook().LastErrorMessage, "");
  answer(true);  // a second answer does nothing
}

TEST_F(Handoff, AnUpdateGivenBackComesAgain) {
  listen({});
  const std::int64_t id = server_->PushText("one");
  auto [first, give_back] = taken_.await(1);
  ASSERT_EQ(first, id);
  give_back(false);
  ASSERT_TRUE(awaitError("Wrong response from the webhook: 503 Service Unavailable"));
  auto [again, answer] = taken_.await(2);
  EXPECT_EQ(again, id);
  answer(true);
  EXPECT_TRUE(testing::eventually([&] { return !pending(id); }, kPatience));
}

TEST_F(Handoff, APostLeftUnansweredPastAnswerWaitIsRefusedAndItsLateAnswerIgnored) {
  listen({.AnswerWait = 50ms});
  const std::int64_t id = server_->PushText("one");
  auto [first, late] = taken_.await(1);
  ASSERT_EQ(first, id);
  // The POST answers 503 by itself; the service delivers the update again.
  auto [again, answer] = taken_.await(2);
  EXPECT_EQ(again, id);
  EXPECT_EQ(server_->Webhook().LastErrorMessage, "Wrong response from the webhook: 503 Service Unavailable");
  // Answers for a POST answered already go nowhere (each delivery may time out as well, so
  // which one the service takes is not looked at).
  late(true);
  answer(true);
}

TEST_F(Handoff, NoRoomAnswers503AfterQueueWait) {
  taken_.take(false);
  listen({.QueueWait = 0ms});
  const std::int64_t id = server_->PushText("one");
  ASSERT_TRUE(awaitError("Wrong response from the webhook: 503 Service Unavailable"));
  EXPECT_TRUE(pending(id));
  taken_.take(true);
  auto [got, answer] = taken_.await(1);
  EXPECT_EQ(got, id);
  answer(true);
  EXPECT_TRUE(testing::eventually([&] { return !pending(id); }, kPatience));
}

TEST_F(Handoff, AnAnswerAfterTheReceiverStoppedDoesNothing) {
  listen({});
  ASSERT_GT(server_->PushText("one"), 0);
  auto [got, answer] = taken_.await(1);
  ASSERT_NE(got, 0);
  hook_->Stop();
  answer(true);
  hook_.reset();
  answer(false);
}

TEST(WebhookHandoffOptions, AnswerWaitMustBeAboveZero) {
  auto [hook, err] = WebhookServer::Start(
      {.Handoff = [](const Update&, WebhookAnswer) { return true; }, .AnswerWait = std::chrono::milliseconds{0}});
  EXPECT_THAT(err, testing::HasError("webhook: AnswerWait must be above 0"));
  EXPECT_EQ(hook, nullptr);
}

}  // namespace handoff_test
}  // namespace larkwire
