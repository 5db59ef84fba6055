// Testing a bot with the stand-in service: no network, no real token. The stand-in runs in
// the test process on a free loopback port; the test plays the user (PushText) and looks
// at what the bot sent (Messages).
#include <gtest/gtest.h>

#include "larkwire/larkwire.hpp"
#include "larkwire/standin/server.hpp"

namespace {

constexpr const char* kToken = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQr";

// The bot under test: one step polls once and answers each text with the same text, as a
// reply. It returns the offset to poll from next.
std::int64_t echoStep(const larkwire::BotAPI& bot, std::int64_t offset) {
  auto config = larkwire::NewUpdate(offset);
  config.Timeout = 10;  // a long poll returns as soon as an update waits
  auto [updates, err] = bot.GetUpdates(config);
  if (err) return offset;
  for (const larkwire::Update& update : updates) {
    offset = update.UpdateID + 1;
    if (const auto& message = update.Message; message && message->Chat && !message->Text.empty()) {
      auto reply = larkwire::NewMessage(message->Chat->ID, message->Text);
      reply.ReplyParameters = larkwire::ReplyParameters{.MessageID = message->MessageID};
      static_cast<void>(bot.Send(reply));  // a failed send shows in the messages the test checks
    }
  }
  return offset;
}

class EchoBot : public ::testing::Test {
 protected:
  void SetUp() override {
    // A made-up token of the real shape (digits, ':', 35 of [A-Za-z0-9_-]); the stand-in
    // accepts only this one.
    auto [server, err] = larkwire::standin::Server::Start({.Token = kToken});
    ASSERT_FALSE(err) << err;
    standin_ = std::move(server);
    // Point the client at the stand-in and trust its generated certificate.
    auto client = std::make_shared<larkwire::HttpClient>(
        larkwire::HttpOptions{.BaseURL = standin_->BaseURL(), .CAFile = standin_->CAFile()});
    auto [bot, bot_err] = larkwire::NewBotAPIWithClient(kToken, client);
    ASSERT_FALSE(bot_err) << bot_err;
    bot_ = bot;
  }

  std::unique_ptr<larkwire::standin::Server> standin_;
  std::shared_ptr<larkwire::BotAPI> bot_;
};

TEST_F(EchoBot, SendsATextBackAsAReply) {
  ASSERT_GT(standin_->PushText("hello"), 0);  // the chat's user writes to the bot

  echoStep(*bot_, 0);

  const auto messages = standin_->Messages();
  ASSERT_GE(messages.size(), 2u);
  const auto& from_user = messages[messages.size() - 2];
  const auto& echo = messages.back();
  EXPECT_TRUE(echo.FromBot);
  EXPECT_EQ(echo.Text, "hello");
  EXPECT_EQ(echo.ReplyToMessageID, from_user.MessageID);
}

TEST_F(EchoBot, KeepsGoingWhenTheServiceFails) {
  // The next getUpdates answers 502; the bot must neither crash nor lose the update.
  ASSERT_FALSE(
      standin_->InjectFault({.Method = "getUpdates", .Send = larkwire::standin::faults::Answer{.Status = 502}}));
  ASSERT_GT(standin_->PushText("still there?"), 0);

  const std::int64_t offset = echoStep(*bot_, 0);  // the failed poll
  echoStep(*bot_, offset);                         // the next one gets the update

  EXPECT_EQ(standin_->Messages().back().Text, "still there?");
  // Every request the bot made is recorded, token masked.
  EXPECT_EQ(standin_->Requests().back().BotMethod, "sendMessage");
}

}  // namespace
