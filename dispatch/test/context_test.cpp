// The context's shortcuts against the stand-in: updates pushed to it (so the messages they
// carry are in its chats), the shortcuts' calls answered by it and read back from its record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <larkwire/dispatch.hpp>
#include <larkwire/helpers.hpp>
#include <larkwire/standin/server.hpp>
#include <larkwire/updates_feed.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace larkwire::dispatch::context_test {
namespace {

using larkwire::testing::HasError;
using std::chrono_literals::operator""s;

class ContextShortcuts : public larkwire::testing::StandinSuite {
 protected:
  // This static method hides the base's one and gtest calls only this version, so the base set-up
  // has to be called by hand. It comes first because bot() is read right after it.
  static void SetUpTestSuite() {
    StandinSuite::SetUpTestSuite();
    bot_ = new std::shared_ptr<BotAPI>(bot());
  }
  // Deleting the holder gives up this fixture's share of the bot before the base tears down what
  // the bot talks to.
  static void TearDownTestSuite() {
    delete bot_;
    StandinSuite::TearDownTestSuite();
  }

  static const BotAPI& theBot() { return **bot_; }
  // The same id serves as the user's id in message() and in the button presses, as a private chat
  // carries the id of its user.
  static std::int64_t privateChat() { return server().Options().ChatID; }
  static std::int64_t group() { return server().Options().GroupChatID; }

  // A message of the chat's user, as the service sends it; a fresh id each time, well past
  // those the stand-in gives the bot's messages (the next after the highest it holds).
  static std::string message(std::int64_t chat, std::string_view more = "") {
    // The counter is shared by all tests in the process: the first message gets 501000, the next
    // 502000. The step of 1000 leaves room for the bot's own messages, so a reply numbered 501001
    // does not collide with the next pushed message.
    static std::int64_t next_id = 500000;
    next_id += 1000;
    const std::int64_t user = server().Options().ChatID;
    // The sign of the id picks the chat's type: a negative one is written as a forum supergroup,
    // any other as a private chat.
    const std::string type =
        chat < 0 ? R"("type":"supergroup","title":"G","is_forum":true)" : R"("type":"private","first_name":"Tester")";
    // The extra text goes in unchanged before the closing brace, so it must be empty or start with
    // a comma and hold whole JSON members, such as ,"message_thread_id":5.
    return R"({"message_id":)" + std::to_string(next_id) + R"(,"date":1,"chat":{"id":)" + std::to_string(chat) + "," +
           type + R"(},"from":{"id":)" + std::to_string(user) +
           R"(,"is_bot":false,"first_name":"Tester"},"text":"hi")" + std::string(more) + "}";
  }

  // Pushes one object of a kind to the stand-in and gives the update as the bot receives it.
  static larkwire::Update push(std::string_view kind, const std::string& object) {
    const std::int64_t id = server().PushUpdate(kind, object);
    EXPECT_GT(id, 0) << object;
    auto update = DecodeWebhookUpdate(R"({"update_id":)" + std::to_string(id) + R"(,")" + std::string(kind) + R"(":)" +
                                      object + "}");
    EXPECT_TRUE(update) << object;
    // ASSERT macros cannot be used in a function that returns a value, so a failed decode is
    // recorded above and an empty update is returned to let the test go on.
    return update.value_or(larkwire::Update{});
  }

  // The one call of `method` made since the test began (or since the last ClearRequests).
  static standin::BotCall onlyCall(std::string_view method) {
    // The wait is for the named method, but the count below covers the whole record. A stray call
    // of another method therefore fails the test too.
    EXPECT_TRUE(server().AwaitCalls(method, 1, 10s)) << method;
    const auto calls = server().Calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? standin::BotCall{} : calls.back();
  }

  // Opens a forum topic in the group and clears the record, so that the creating call is not
  // counted by a later onlyCall.
  static std::int64_t newTopic() {
    auto [topic, err] = theBot().Call(CreateForumTopicConfig{.ChatID = group(), .Name = "topic"});
    EXPECT_FALSE(err) << err;
    server().ClearRequests();
    return topic.MessageThreadID;
  }

 private:
  // A pointer to the shared pointer lets the suite's tear-down choose when the bot is released,
  // instead of leaving it to the destruction of statics at exit.
  static inline std::shared_ptr<BotAPI>* bot_ = nullptr;
};

// Every row is pushed as an update of its kind and answered twice, once with Reply and once with
// ReplyTo. Both must land in the same chat and topic, and only the second may quote the message.
TEST_F(ContextShortcuts, ReplyGoesToTheUpdatesChatTopicAndConnection) {
  const std::int64_t topic = newTopic();
  // The topic and connection are texts because they are compared with call parameters; an empty
  // one means the call must not carry a value there.
  struct Case {
    const char* name;
    std::string_view kind;
    std::string object;
    std::int64_t chat;
    std::string thread, connection;
  };
  const std::string topic_text = R"(,"message_thread_id":)" + std::to_string(topic) + R"(,"is_topic_message":true)";
  auto menu = NewMessage(group(), "menu");  // the bot's message in the topic, a button under it
  menu.MessageThreadID = topic;
  menu.ReplyMarkup = NewInlineKeyboardGrid({NewInlineKeyboardButtonData("A", "a")}, 1);
  auto [sent_menu, menu_err] = theBot().Send(menu);
  ASSERT_FALSE(menu_err) << menu_err;
  // The menu was the last message sent to the group, so the newest entry is its stored form, topic
  // included. A button press has to carry that message for the context to find the topic.
  const std::string menu_json = server().Messages(group()).back().JSON;
  // The row for the general topic has no thread id although the group is a forum, so a reply there
  // must not name one.
  const Case kCases[] = {
      {"a private message", "message", message(privateChat()), privateChat(), "", ""},
      {"a message in a forum topic", "message", message(group(), topic_text), group(), std::to_string(topic), ""},
      {"a message in the group's general topic", "message", message(group()), group(), "", ""},
      {"a business message", "business_message", message(privateChat(), R"(,"business_connection_id":"bc1")"),
       privateChat(), "", "bc1"},
      {"a press on a button in a topic", "callback_query",
       R"({"id":"q-topic","from":{"id":)" + std::to_string(privateChat()) +
           R"(,"is_bot":false,"first_name":"Tester"},"chat_instance":"i","data":"d","message":)" + menu_json + "}",
       group(), std::to_string(topic), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const larkwire::Update update = push(c.kind, c.object);
    const Context ctx(theBot(), update);
    ASSERT_NE(ctx.Message(), nullptr);

    // Clearing after the push and before each shortcut leaves exactly one call for onlyCall to
    // find.
    server().ClearRequests();
    static_cast<void>(ctx.Reply("plain"));  // a business chat's answer may be refused; its call is what counts
    auto plain = onlyCall("sendMessage");
    EXPECT_EQ(plain.Param("chat_id"), std::to_string(c.chat));
    EXPECT_EQ(plain.Param("message_thread_id"), c.thread);
    EXPECT_EQ(plain.Param("business_connection_id"), c.connection);
    EXPECT_EQ(plain.Param("reply_parameters"), "");
    EXPECT_EQ(plain.Param("text"), "plain");

    server().ClearRequests();
    static_cast<void>(ctx.ReplyTo("quoting"));
    auto quoting = onlyCall("sendMessage");
    EXPECT_EQ(quoting.Param("chat_id"), std::to_string(c.chat));
    EXPECT_EQ(quoting.Param("message_thread_id"), c.thread);
    // The quoted message is in the chat being written to, so its id alone is expected, for example
    // {"message_id":501000}. A reply across chats also names the chat, as the next test shows.
    EXPECT_EQ(quoting.Param("reply_parameters"), R"({"message_id":)" + std::to_string(ctx.Message()->MessageID) + "}");
    // Only the business row has a connection, and its call may be refused, so the result is
    // checked for the other rows alone.
    if (c.connection.empty()) {
      EXPECT_EQ(quoting.Status, 200) << quoting.Description;
      const auto sent = server().Messages(c.chat).back();
      EXPECT_TRUE(sent.FromBot);
      EXPECT_EQ(sent.ReplyToMessageID, ctx.Message()->MessageID);
      EXPECT_EQ(sent.ThreadID, c.thread.empty() ? 0 : topic);
    }
  }
}

// Fields the caller left at zero are filled in from the update, and fields the caller set must
// come through unchanged.
TEST_F(ContextShortcuts, ReplyTakesAnySendingConfigAndKeepsWhatTheCallerSet) {
  const std::int64_t topic = newTopic();
  const std::int64_t other_topic = newTopic();
  const larkwire::Update update = push(
      "message", message(group(), R"(,"message_thread_id":)" + std::to_string(topic) + R"(,"is_topic_message":true)"));
  const Context ctx(theBot(), update);

  // A photo config of the older kind, its chat left 0: the update's chat and topic.
  auto [photo, photo_err] = ctx.Reply(NewPhotoShare(0, server().Seeds().PhotoFileID));
  ASSERT_FALSE(photo_err) << photo_err;
  ASSERT_TRUE(photo.Chat);
  EXPECT_EQ(photo.Chat->ID, group());
  EXPECT_EQ(photo.MessageThreadID, topic);

  // The send is kept as a function so that it runs inside the loop, after the record was cleared.
  // It returns just the error because the configs give different result types.
  struct Case {
    const char* name;
    std::function<Error()> send;
    std::string chat, thread, reply;
  };
  const std::string here = std::to_string(group());
  const std::string seed_reply = R"({"message_id":)" + std::to_string(server().Seeds().ReplyMessageID) + "}";
  // The update's topic belongs to its own chat. A config that names another chat therefore gets no
  // thread id, while one that sets only another topic still gets the update's chat. In the last
  // row ReplyTo fills in the quoted message and adds its chat, since the reply is written
  // elsewhere.
  const Case kCases[] = {
      {"another chat", [&] { return ctx.Reply(NewMessage(privateChat(), "there")).error; },
       std::to_string(privateChat()), "", ""},
      {"another topic", [&] { return ctx.Reply(SendDiceConfig{.MessageThreadID = other_topic}).error; }, here,
       std::to_string(other_topic), ""},
      {"a reply to another message",
       [&] {
         return ctx
             .ReplyTo(SendDiceConfig{.ChatID = privateChat(),
                                     .ReplyParameters = ReplyParameters{.MessageID = server().Seeds().ReplyMessageID}})
             .error;
       },
       std::to_string(privateChat()), "", seed_reply},
      {"a reply from another chat names the update's",
       [&] { return ctx.ReplyTo(NewMessage(privateChat(), "across")).error; }, std::to_string(privateChat()), "",
       R"({"message_id":)" + std::to_string(ctx.Message()->MessageID) + R"(,"chat_id":)" + here + "}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    static_cast<void>(c.send());  // the stand-in may refuse a reply across chats; the call is what counts
    // The rows send both texts and dice, so no method is named here and the whole record is
    // counted instead. The size is asserted before the first entry is read.
    EXPECT_TRUE(server().AwaitCalls("", 1, 10s));
    const auto calls = server().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Param("chat_id"), c.chat);
    EXPECT_EQ(calls[0].Param("message_thread_id"), c.thread);
    EXPECT_EQ(calls[0].Param("reply_parameters"), c.reply);
  }
}

TEST_F(ContextShortcuts, APressIsAnsweredAndItsMessageEdited) {
  auto sent_menu = [&] {
    auto config = NewMessage(privateChat(), "menu");
    config.ReplyMarkup = NewInlineKeyboardGrid({NewInlineKeyboardButtonData("A", "a")}, 1);
    auto [menu, err] = theBot().Send(config);
    EXPECT_FALSE(err) << err;
    return server().Messages(privateChat()).back();
  };
  auto press = [&](const std::string& id, const standin::SentMessage& on) {
    return push("callback_query", R"({"id":")" + id + R"(","from":{"id":)" + std::to_string(privateChat()) +
                                      R"(,"is_bot":false,"first_name":"Tester"},"chat_instance":"i","data":"a",)"
                                      R"("message":)" +
                                      on.JSON + "}");
  };
  const auto menu = sent_menu();

  const larkwire::Update notice = press("q-notice", menu);
  const Context on_notice(theBot(), notice);
  server().ClearRequests();
  auto [noticed, notice_err] = on_notice.AnswerCallback("Saved");
  EXPECT_FALSE(notice_err) << notice_err;
  EXPECT_TRUE(noticed);
  EXPECT_EQ(onlyCall("answerCallbackQuery").Param("callback_query_id"), "q-notice");

  const larkwire::Update alert = press("q-alert", menu);
  // The record is not cleared between the two presses. Both answers are read from the end of the
  // list, the notice second to last and the alert last, so answers already there do not matter.
  auto [alerted, alert_err] = Context(theBot(), alert).AnswerCallbackAlert("Sure?");
  EXPECT_FALSE(alert_err) << alert_err;
  const auto answers = server().Answers();
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers[answers.size() - 2].QueryID, "q-notice");
  EXPECT_EQ(answers[answers.size() - 2].Text, "Saved");
  EXPECT_FALSE(answers[answers.size() - 2].ShowAlert);
  EXPECT_EQ(answers.back().QueryID, "q-alert");
  EXPECT_EQ(answers.back().Text, "Sure?");
  EXPECT_TRUE(answers.back().ShowAlert);

  // Editing the message the button is on: its text with a new keyboard, then the keyboard alone.
  server().ClearRequests();
  // The context still holds the first press, so the target of the edit comes from that update's
  // message; neither chat nor message id is passed here.
  auto [edited, edit_err] =
      on_notice.EditText("chosen", NewInlineKeyboardGrid({NewInlineKeyboardButtonData("B", "b")}, 1));
  ASSERT_FALSE(edit_err) << edit_err;
  auto edit = onlyCall("editMessageText");
  EXPECT_EQ(edit.Param("chat_id"), std::to_string(privateChat()));
  EXPECT_EQ(edit.Param("message_id"), std::to_string(menu.MessageID));
  EXPECT_EQ(edit.Param("reply_markup"), R"({"inline_keyboard":[[{"text":"B","callback_data":"b"}]]})");
  ASSERT_NE(edited.message(), nullptr);
  EXPECT_EQ(edited.message()->Text, "chosen");
  server().ClearRequests();
  // Only the keyboard is sent this time. The text must still be "chosen" afterwards, which shows
  // that the second edit left the first one in place.
  auto [remarked, markup_err] = on_notice.EditMarkup(NewInlineKeyboardGrid({NewInlineKeyboardButtonData("C", "c")}, 1));
  ASSERT_FALSE(markup_err) << markup_err;
  EXPECT_EQ(onlyCall("editMessageReplyMarkup").Param("message_id"), std::to_string(menu.MessageID));
  // The newest message in the chat is still the menu, so both edits changed it in place and added
  // no message.
  const auto after = server().Messages(privateChat()).back();
  EXPECT_EQ(after.MessageID, menu.MessageID);
  EXPECT_EQ(after.Text, "chosen");
  EXPECT_TRUE(after.Edited);

  // A press on an inline message names it by its inline id, and no chat.
  const larkwire::Update inline_press =
      push("callback_query",
           R"({"id":"q-inline","from":{"id":)" + std::to_string(privateChat()) +
               R"(,"is_bot":false,"first_name":"Tester"},"chat_instance":"i","inline_message_id":"IM1","data":"a"})");
  server().ClearRequests();
  static_cast<void>(Context(theBot(), inline_press).EditText("inline"));  // the stand-in holds no inline message
  auto inline_edit = onlyCall("editMessageText");
  EXPECT_EQ(inline_edit.Param("inline_message_id"), "IM1");
  EXPECT_EQ(inline_edit.Param("chat_id"), "");
  EXPECT_EQ(inline_edit.Param("message_id"), "");
}

TEST_F(ContextShortcuts, ReactAndCallActOnTheUpdatesMessage) {
  const larkwire::Update update = push("message", message(group()));
  const Context ctx(theBot(), update);
  // The id is kept to find this message among all those the group has gathered, as it need not be
  // the newest.
  const std::int64_t id = ctx.Message()->MessageID;

  server().ClearRequests();
  auto [reacted, react_err] = ctx.React("👍");
  ASSERT_FALSE(react_err) << react_err;
  auto reaction = onlyCall("setMessageReaction");
  EXPECT_EQ(reaction.Param("chat_id"), std::to_string(group()));
  EXPECT_EQ(reaction.Param("message_id"), std::to_string(id));
  EXPECT_EQ(reaction.Param("reaction"), R"([{"type":"emoji","emoji":"👍"}])");

  for (const auto& m : server().Messages(group())) {
    if (m.MessageID == id) EXPECT_NE(m.ReactionsJSON.find("👍"), std::string::npos) << m.ReactionsJSON;
  }
  server().ClearRequests();
  // An empty emoji is sent as an empty list, which replaces the earlier reaction with none; the
  // loop at the end checks that it is gone from the message.
  auto [unreacted, unreact_err] = ctx.React("");  // takes the bot's reaction away
  ASSERT_FALSE(unreact_err) << unreact_err;
  EXPECT_EQ(onlyCall("setMessageReaction").Param("reaction"), "[]");

  server().ClearRequests();
  // The config is left at its defaults, so both the chat and the message id in the call can only
  // come from the update.
  auto [pinned, pin_err] = ctx.Call(PinChatMessageConfig{});
  ASSERT_FALSE(pin_err) << pin_err;
  EXPECT_TRUE(pinned);
  auto pin = onlyCall("pinChatMessage");
  EXPECT_EQ(pin.Param("chat_id"), std::to_string(group()));
  EXPECT_EQ(pin.Param("message_id"), std::to_string(id));
  for (const auto& m : server().Messages(group())) {
    if (m.MessageID == id) {
      EXPECT_TRUE(m.Pinned);
      EXPECT_EQ(m.ReactionsJSON.find("👍"), std::string::npos) << m.ReactionsJSON;
    }
  }
}

// Three updates each lack something: the inline press has no chat, the text message has no button
// press, and the empty update has neither kind nor message. Each shortcut must name the field the
// caller has to set.
TEST_F(ContextShortcuts, WhatTheUpdateCannotImplyIsAnErrorAndNothingIsSent) {
  const larkwire::Update inline_press =
      push("callback_query",
           R"({"id":"q-nochat","from":{"id":)" + std::to_string(privateChat()) +
               R"(,"is_bot":false,"first_name":"Tester"},"chat_instance":"i","inline_message_id":"IM2","data":"a"})");
  const Context no_chat(theBot(), inline_press);
  const larkwire::Update text = push("message", message(privateChat()));
  const Context no_press(theBot(), text);
  const larkwire::Update empty;
  const Context nothing(theBot(), empty);

  // Cleared once after the pushes and not again, so the last line covers every shortcut in this
  // test: each error must arise before a call goes out.
  server().ClearRequests();
  const std::string kNoChat = "a callback_query update implies no chat: set the config's ChatID";
  EXPECT_THAT(no_chat.Reply("x").error, HasError(kNoChat));
  EXPECT_THAT(no_chat.Reply(SendDiceConfig{}).error, HasError(kNoChat));
  EXPECT_THAT(no_chat.ReplyTo("x").error, HasError(kNoChat));
  EXPECT_THAT(no_chat.React("👍").error, HasError(kNoChat));
  EXPECT_THAT(no_press.AnswerCallback("x").error,
              HasError("a message update implies no button press: set the config's CallbackQueryID"));
  EXPECT_THAT(nothing.EditText("x").error,
              HasError("an update of a kind this version does not know implies no message: set the config's "
                       "ChatID and MessageID, or InlineMessageID"));
  // The chat is given here, so the error is about the message to quote and not about a missing
  // chat.
  EXPECT_THAT(nothing.ReplyTo(SendDiceConfig{.ChatID = privateChat()}).error,
              HasError("an update of a kind this version does not know implies no message to reply to: set the "
                       "config's ReplyParameters"));
  EXPECT_TRUE(server().Calls().empty());
}

}  // namespace
}  // namespace larkwire::dispatch::context_test
