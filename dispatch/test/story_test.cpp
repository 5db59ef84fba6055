// The example bot's whole story (examples/dispatch_bot) on the stand-in: its handlers run by a
// dispatcher that polls the service, driven by pushed updates and judged by the calls the
// service received.
#include <gtest/gtest.h>

#include <chrono>
#include <larkwire/dispatch.hpp>
#include <memory>
#include <string>

#include "dispatch_bot/handlers.hpp"
#include "test_support.hpp"

namespace story_test {

using larkwire::dispatch::Dispatcher;
using larkwire::dispatch::MemoryStateStore;
using larkwire::dispatch::Router;
using larkwire::standin::BotCall;
using ::testing::HasSubstr;

constexpr std::chrono::seconds kWithin{20};

class Story : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = larkwire::testing::randomToken();
    auto [server, err] = larkwire::standin::Server::Start({.Token = token_});
    ASSERT_FALSE(err) << err;
    server_ = std::move(server);
    auto client = std::make_shared<larkwire::HttpClient>(
        larkwire::HttpOptions{.BaseURL = server_->BaseURL(), .CAFile = server_->CAFile()});
    auto [bot, bot_err] = larkwire::NewBotAPIWithClient(token_, client);
    ASSERT_FALSE(bot_err) << bot_err;
    example::AddHandlers(router_, store_, server_->Seeds().PhotoFileID);
    dispatcher_ = std::make_unique<Dispatcher>(bot, router_, larkwire::dispatch::DispatcherOptions{.Workers = 4});
    ASSERT_FALSE(dispatcher_->Start());
    // Pushed after the first poll, which asked for chat_member among the kinds.
    ASSERT_TRUE(server_->AwaitPolls(1, kWithin));
  }

  // A message from the private chat's user (or from another chat), a command as the app sends it.
  std::int64_t say(const std::string& text, std::int64_t chat = 0) {
    const std::int64_t user = chat == 0 ? server_->Options().ChatID : chat;
    std::string entities;
    if (text.starts_with("/"))
      entities = R"(,"entities":[{"type":"bot_command","offset":0,"length":)" +
                 std::to_string(text.find(' ') == std::string::npos ? text.size() : text.find(' ')) + "}]";
    const std::int64_t id = server_->PushUpdate(
        R"({"message":{"message_id":)" + std::to_string(++message_id_) + R"(,"date":1700000000,"chat":{"id":)" +
        std::to_string(user) + R"(,"type":"private"},"from":{"id":)" + std::to_string(user) +
        R"(,"is_bot":false,"first_name":"Tester"},"text":")" + text + "\"" + entities + "}}");
    EXPECT_GT(id, 0) << text;
    ++pushed_;
    return id;
  }

  // The calls of method, once there are count of them.
  std::vector<BotCall> calls(std::string_view method, std::size_t count) {
    EXPECT_TRUE(server_->AwaitCalls(method, count, kWithin)) << "no " << count << " calls of " << method;
    std::vector<BotCall> found;
    for (auto& call : server_->Calls())
      if (call.Method == method) found.push_back(std::move(call));
    return found;
  }

  // The texts the bot sent with sendMessage, once there are count of them.
  std::vector<std::string> texts(std::size_t count) {
    std::vector<std::string> out;
    for (const auto& call : calls("sendMessage", count)) out.push_back(call.Param("text"));
    return out;
  }

  std::string token_;
  std::unique_ptr<larkwire::standin::Server> server_;
  MemoryStateStore store_;
  Router router_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::int64_t message_id_ = 1000;
  std::uint64_t pushed_ = 0;
};

TEST_F(Story, TheExampleBotDoesAllItShows) {
  larkwire::testing::LogCapture log;

  // A menu on a reply keyboard.
  say("/start");
  auto start = calls("sendMessage", 1).at(0);
  EXPECT_EQ(start.Param("text"), "Hello! What shall we do?");
  EXPECT_EQ(start.Param("chat_id"), std::to_string(server_->Options().ChatID));
  EXPECT_THAT(
      start.Param("reply_markup"),
      HasSubstr(R"("keyboard":[[{"text":"/colour"},{"text":"/poll"}],[{"text":"/album"},{"text":"/signup"}]])"));

  // A keyboard under a message; its press is answered and edits that message.
  say("/colour");
  auto colour = calls("sendMessage", 2).at(1);
  EXPECT_THAT(colour.Param("reply_markup"), HasSubstr(R"("callback_data":"colour:green")"));
  const auto& sent = server_->Messages();
  ASSERT_FALSE(sent.empty());
  const std::int64_t keyboard_id = sent.back().MessageID;
  ASSERT_EQ(sent.back().Text, "Pick a colour:");
  const std::int64_t chat = server_->Options().ChatID;
  ASSERT_GT(server_->PushUpdate(
                R"({"callback_query":{"id":"press-1","chat_instance":"-1","data":"colour:green","from":{"id":)" +
                std::to_string(chat) + R"(,"is_bot":false,"first_name":"Tester"},"message":{"message_id":)" +
                std::to_string(keyboard_id) + R"(,"date":1700000000,"chat":{"id":)" + std::to_string(chat) +
                R"(,"type":"private"},"text":"Pick a colour:"}}})"),
            0);
  ++pushed_;
  EXPECT_EQ(calls("answerCallbackQuery", 1).at(0).Param("callback_query_id"), "press-1");
  auto edit = calls("editMessageText", 1).at(0);
  EXPECT_EQ(edit.Param("message_id"), std::to_string(keyboard_id));
  EXPECT_EQ(edit.Param("text"), "Your colour: green");
  EXPECT_EQ(server_->Messages().back().Text, "Your colour: green");

  // A poll and an album of the stored photo.
  say("/poll");
  auto poll = calls("sendPoll", 1).at(0);
  EXPECT_EQ(poll.Param("question"), "Tea or coffee?");
  EXPECT_THAT(poll.Param("options"), HasSubstr(R"([{"text":"Tea"},{"text":"Coffee"}])"));
  say("/album");
  auto album = calls("sendMediaGroup", 1).at(0);
  EXPECT_EQ(album.Status, 200) << album.Description;
  EXPECT_THAT(album.Param("media"), HasSubstr(R"("media":")" + server_->Seeds().PhotoFileID + R"(","caption":"two")"));

  // A greeting for a member who joins the group (a kind the service sends only when asked).
  const std::int64_t group = server_->Options().GroupChatID;
  ASSERT_GT(
      server_->PushUpdate(
          R"({"chat_member":{"chat":{"id":)" + std::to_string(group) +
          R"(,"type":"supergroup","title":"Stand-in Group"},"from":{"id":555,"is_bot":false,"first_name":"Nia"},"date":1700000000,)"
          R"("old_chat_member":{"status":"left","user":{"id":555,"is_bot":false,"first_name":"Nia"}},)"
          R"("new_chat_member":{"status":"member","user":{"id":555,"is_bot":false,"first_name":"Nia"}}}})"),
      0);
  ++pushed_;
  auto greeting = calls("sendMessage", 3).at(2);
  EXPECT_EQ(greeting.Param("chat_id"), std::to_string(group));
  EXPECT_EQ(greeting.Param("text"), "Welcome, Nia!");

  // The sign-up, sent as one burst: the chat's updates are handled in order, each step on the
  // one before it.
  for (const char* text : {"/signup", "Ann", "thirty", "30", "hello"}) say(text);
  const auto all = texts(8);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
            (std::vector<std::string>{"What is your name?", "How old are you, Ann?", "Your age in digits, please.",
                                      "Nice to meet you, Ann (30)!", "Send /start to see what I can do."}));
  EXPECT_EQ(store_.Size(), 0U);  // the finished conversation is gone

  // A call the service refuses reaches the one error handler, and the bot goes on.
  say("/start", 424242424242);
  ASSERT_TRUE(larkwire::testing::eventually([&] {
    for (const auto& line : log.lines())
      if (line.find("Bad Request (400): chat not found") != std::string::npos) return true;
    return false;
  }));
  say("/poll");
  calls("sendPoll", 2);

  // A stop confirms everything handled: nothing is left for the next start.
  EXPECT_FALSE(dispatcher_->Stop());
  const auto figures = dispatcher_->Figures();
  EXPECT_EQ(figures.Handled, pushed_);
  EXPECT_EQ(figures.Failed, 0U);
  EXPECT_TRUE(server_->PendingUpdateIDs().empty());
}

}  // namespace story_test
