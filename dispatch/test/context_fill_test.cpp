// What a context fills into real configs from an update, and what it leaves alone: a table over
// configs with one chat, with two (copies and forwards), with a chat whose absence means
// something, with other chats and users beside the target, and messages named by inline id.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <larkwire/dispatch.hpp>
#include <larkwire/updates_feed.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "test_support.hpp"

namespace larkwire::dispatch::context_fill_test {
namespace {

using larkwire::testing::HasError;

// The updates of the table, as the service sends them.
constexpr std::string_view kTopicMessage =
    R"({"update_id":1,"message":{"message_id":50,"date":1,"chat":{"id":-100,"type":"supergroup","title":"G","is_forum":true},)"
    R"("from":{"id":77,"is_bot":false,"first_name":"Ann"},"message_thread_id":7,"is_topic_message":true,"text":"hi"}})";
// The chat and the sender share the id 42. Other rows use 42 as a chat the caller chose, where it
// is foreign to the update.
constexpr std::string_view kPrivateMessage =
    R"({"update_id":2,"message":{"message_id":60,"date":1,"chat":{"id":42,"type":"private","first_name":"B"},)"
    R"("from":{"id":42,"is_bot":false,"first_name":"B"},"text":"hi"}})";
// The connection id sits on the message itself. A config aimed at chat 555 can get "bc" from it,
// but one the caller aimed at another chat must not.
constexpr std::string_view kBusinessMessage =
    R"({"update_id":3,"business_message":{"message_id":61,"date":1,"chat":{"id":555,"type":"private","first_name":"C"},)"
    R"("from":{"id":555,"is_bot":false,"first_name":"C"},"business_connection_id":"bc","text":"hi"}})";
// The message under the button gives chat -100 and message 70, while "q" names the press itself:
// an edit takes the first two, an answer takes the last. No row expects the presser, 77, to be
// filled in.
constexpr std::string_view kPress =
    R"({"update_id":4,"callback_query":{"id":"q","from":{"id":77,"is_bot":false,"first_name":"Ann"},"chat_instance":"i",)"
    R"("data":"d","message":{"message_id":70,"date":1,"chat":{"id":-100,"type":"supergroup","title":"G"},"text":"m"}}})";
// This press carries an inline message id and no message, so an edit can be filled with "im" while
// a send fails for want of a chat.
constexpr std::string_view kInlinePress =
    R"({"update_id":5,"callback_query":{"id":"qi","from":{"id":77,"is_bot":false,"first_name":"Ann"},)"
    R"("chat_instance":"i","inline_message_id":"im","data":"d"}})";
// There is neither a chat nor a message here, so a send and an edit both end in errors, each with
// its own wording.
constexpr std::string_view kInlineQuery =
    R"({"update_id":6,"inline_query":{"id":"iq","from":{"id":77,"is_bot":false,"first_name":"Ann"},"query":"x","offset":""}})";
// The topic id 9 comes nested in direct_messages_topic and belongs in DirectMessagesTopicID.
// MessageThreadID must stay absent, as the two members name different sorts of topic.
constexpr std::string_view kDirectTopicMessage =
    R"({"update_id":7,"message":{"message_id":80,"date":1,"chat":{"id":-200,"type":"supergroup","title":"D","is_direct_messages":true},)"
    R"("from":{"id":77,"is_bot":false,"first_name":"Ann"},"direct_messages_topic":{"topic_id":9},"text":"hi"}})";
// Unlike kTopicMessage it has a message_thread_id but no is_topic_message, so the 3 marks a thread
// of replies. A send must not take it for a topic, and ThreadID() gives 0 for it.
constexpr std::string_view kThreadReply =
    R"({"update_id":8,"message":{"message_id":90,"date":1,"chat":{"id":-100,"type":"supergroup","title":"G"},)"
    R"("from":{"id":77,"is_bot":false,"first_name":"Ann"},"message_thread_id":3,"text":"hi"}})";

// Chat and message id are fields of the reaction itself, with no nested message, so 95 has to be
// found without a Message object.
constexpr std::string_view kReaction =
    R"({"update_id":9,"message_reaction":{"chat":{"id":-100,"type":"supergroup","title":"G"},"message_id":95,)"
    R"("user":{"id":77,"is_bot":false,"first_name":"Ann"},"date":1,"old_reaction":[],"new_reaction":[]}})";
// It offers two ids that could pass for a chat, -100 and user_chat_id 77; the one to fill is the
// chat being joined. The user stays out of an approval, so the caller has to say whom to approve.
constexpr std::string_view kJoinRequest =
    R"({"update_id":10,"chat_join_request":{"chat":{"id":-100,"type":"supergroup","title":"G"},)"
    R"("from":{"id":77,"is_bot":false,"first_name":"Ann"},"user_chat_id":77,"date":1,"query_id":"jq"}})";
constexpr std::string_view kPreCheckout =
    R"({"update_id":11,"pre_checkout_query":{"id":"pc","from":{"id":77,"is_bot":false,"first_name":"Ann"},)"
    R"("currency":"XTR","total_amount":1,"invoice_payload":"p"}})";
// Only the inline message id names a message here, so an edit ends with "cim" while its ChatID and
// MessageID stay 0.
constexpr std::string_view kChosenResult =
    R"({"update_id":12,"chosen_inline_result":{"result_id":"r","from":{"id":77,"is_bot":false,"first_name":"Ann"},)"
    R"("inline_message_id":"cim","query":"x"}})";

// Numbers print bare and strings in quotes, so that a 0, an empty text and the "-" of an absent
// optional look different in the expected lines.
std::string text(std::int64_t v) { return std::to_string(v); }
std::string text(const std::string& v) { return '"' + v + '"'; }
// The held number or name goes back to the overloads above. Both match exactly, so neither is
// turned into a ChatRef again, which would recurse without end.
std::string text(const ChatRef& v) {
  return std::visit([](const auto& held) { return text(held); },
                    static_cast<const std::variant<std::int64_t, std::string>&>(v));
}
std::string text(const std::vector<std::int64_t>& v) {
  std::string out = "[";
  // The opening bracket makes the size 1, so the first id gets no comma and later ones do: 50 and
  // 51 give "[50,51]", and an empty list gives "[]".
  for (auto id : v) out += (out.size() > 1 ? "," : "") + text(id);
  return out + "]";
}
std::string text(const ReplyParameters& v) { return "{" + text(v.MessageID) + " in " + text(v.ChatID) + "}"; }
// This template has to come after the other overloads. The inner call looks up names where the
// template is written, and argument-dependent lookup does not search this test's namespace for a
// number or a standard string.
template <class T>
std::string text(const std::optional<T>& v) {
  return v ? text(*v) : "-";
}

// The members of a config that name a chat, a message, a topic, a connection, a user or a
// query, as "Name=value" in a fixed order; "-" for an absent optional.
template <class C>
std::string members(const C& c) {
  std::string out;
  auto add = [&](std::string_view name, const auto& value) {
    out += (out.empty() ? "" : " ") + std::string(name) + "=" + text(value);
  };
// A macro, because the name is needed both as a member and as text. Since c depends on the
// template argument, a config without the member simply drops the line instead of failing to
// compile.
#define LARKWIRE_MEMBER(name) \
  if constexpr (requires { c.name; }) add(#name, c.name);
  // The expected strings follow this order, so moving a line changes them. A member that is not
  // listed is not compared at all: a new config member that names a chat or a message needs a line
  // here before the table can notice it being filled.
  LARKWIRE_MEMBER(BusinessConnectionID)
  LARKWIRE_MEMBER(ChatID)
  LARKWIRE_MEMBER(ChannelUsername)
  LARKWIRE_MEMBER(MessageThreadID)
  LARKWIRE_MEMBER(DirectMessagesTopicID)
  LARKWIRE_MEMBER(FromChatID)
  LARKWIRE_MEMBER(MessageID)
  LARKWIRE_MEMBER(MessageIDs)
  LARKWIRE_MEMBER(InlineMessageID)
  LARKWIRE_MEMBER(UserID)
  LARKWIRE_MEMBER(SenderChatID)
  LARKWIRE_MEMBER(ActorChatID)
  LARKWIRE_MEMBER(NewOwnerChatID)
  LARKWIRE_MEMBER(CallbackQueryID)
  LARKWIRE_MEMBER(InlineQueryID)
  LARKWIRE_MEMBER(PreCheckoutQueryID)
  LARKWIRE_MEMBER(ChatJoinRequestQueryID)
  LARKWIRE_MEMBER(ReplyToMessageID)
  LARKWIRE_MEMBER(ReplyParameters)
#undef LARKWIRE_MEMBER
  return out;
}

// Each row fills a config of a different type, so the type is hidden behind a function from
// context to text, and one loop can run them all.
struct FillCase {
  const char* name;
  std::string_view update;
  std::function<std::string(const Context&)> fill;  // fills a config, gives its members or the error
  std::string want;
};

template <class C>
std::function<std::string(const Context&)> filled(C config) {
  // The lambda owns a copy of the config and is mutable because Fill writes into it. A second call
  // would start from the config already filled, so each row is run once.
  return [config](const Context& ctx) mutable {
    // An error replaces the members in the result, so an error row shows nothing of what the
    // config held when Fill gave up.
    if (auto err = ctx.Fill(config)) return "error: " + err.message();
    return members(config);
  };
}

// The target decides the rest. A chat left unset comes from the update, and with it the topic,
// connection or message id that belongs to it; a chat the caller set shuts those out, since they
// mean nothing elsewhere. An empty MessageConfig for kTopicMessage thus gets -100 and topic 7. A
// CopyMessageConfig with ChatID 42 gets no topic, but its source is a separate choice and still
// becomes chat -100, message 50.
TEST(ContextFill, FillsOnlyWhatTheCallerLeftUnsetAndWhatTheUpdateImplies) {
  // A needed member the update cannot give is an error, while an optional one whose absence has a
  // meaning stays absent: unpinning keeps MessageID "-", yet pinning takes 50. Success does not
  // promise a complete config. In the last row the caller's chat 42 leaves MessageID at 0, and no
  // error is given.
  const FillCase kCases[] = {
      // A message to the update's chat, and what the caller set instead.
      {"a message in a topic goes to the topic", kTopicMessage, filled(MessageConfig{}),
       "BusinessConnectionID=- ChatID=-100 ChannelUsername=\"\" MessageThreadID=7 DirectMessagesTopicID=- "
       "ReplyToMessageID=0 ReplyParameters=-"},
      {"a chat the caller set gets no topic of the update's", kTopicMessage, filled([] {
         // Topic 7 belongs to chat -100. Sent along with chat 42 it would name some other topic or
         // none, so MessageThreadID stays absent.
         MessageConfig c;
         c.ChatID = 42;
         return c;
       }()),
       "BusinessConnectionID=- ChatID=42 ChannelUsername=\"\" MessageThreadID=- DirectMessagesTopicID=- "
       "ReplyToMessageID=0 ReplyParameters=-"},
      {"a channel named by user name is a chat set", kTopicMessage, filled([] {
         // ChatID remains 0 here, so a check of ChatID alone would take the target for unset and
         // fill in -100 beside "@news".
         MessageConfig c;
         c.ChannelUsername = "@news";
         return c;
       }()),
       "BusinessConnectionID=- ChatID=0 ChannelUsername=\"@news\" MessageThreadID=- DirectMessagesTopicID=- "
       "ReplyToMessageID=0 ReplyParameters=-"},
      {"the caller's own topic stays", kTopicMessage, filled(SendDiceConfig{.MessageThreadID = 12}),
       "BusinessConnectionID=- ChatID=-100 MessageThreadID=12 DirectMessagesTopicID=- ReplyParameters=-"},
      {"a reply thread outside a topic is no topic to send to", kThreadReply, filled(SendDiceConfig{}),
       "BusinessConnectionID=- ChatID=-100 MessageThreadID=- DirectMessagesTopicID=- ReplyParameters=-"},
      {"a direct-messages topic", kDirectTopicMessage, filled(SendDiceConfig{}),
       "BusinessConnectionID=- ChatID=-200 MessageThreadID=- DirectMessagesTopicID=9 ReplyParameters=-"},
      {"a business chat gets its connection", kBusinessMessage, filled(SendDiceConfig{}),
       "BusinessConnectionID=\"bc\" ChatID=555 MessageThreadID=- DirectMessagesTopicID=- ReplyParameters=-"},
      {"the caller's own connection stays", kBusinessMessage, filled(SendDiceConfig{.BusinessConnectionID = "mine"}),
       "BusinessConnectionID=\"mine\" ChatID=555 MessageThreadID=- DirectMessagesTopicID=- ReplyParameters=-"},
      {"another chat gets no connection of the update's", kBusinessMessage, filled(SendDiceConfig{.ChatID = 42}),
       "BusinessConnectionID=- ChatID=42 MessageThreadID=- DirectMessagesTopicID=- ReplyParameters=-"},
      {"a draft's chat is a plain number", kPrivateMessage, filled(SendMessageDraftConfig{.DraftID = 1}),
       "ChatID=42 MessageThreadID=-"},

      // Copies and forwards: the target is ChatID, the source FromChatID with its messages.
      {"a copy of the update's message into its own topic", kTopicMessage, filled(CopyMessageConfig{}),
       "ChatID=-100 MessageThreadID=7 DirectMessagesTopicID=- FromChatID=-100 MessageID=50 ReplyParameters=-"},
      {"a copy of it elsewhere gets no topic", kTopicMessage, filled(CopyMessageConfig{.ChatID = 42}),
       "ChatID=42 MessageThreadID=- DirectMessagesTopicID=- FromChatID=-100 MessageID=50 ReplyParameters=-"},
      {"a copy from elsewhere into the update's chat keeps the source's message", kTopicMessage,
       filled(CopyMessageConfig{.FromChatID = 42, .MessageID = 3}),
       "ChatID=-100 MessageThreadID=7 DirectMessagesTopicID=- FromChatID=42 MessageID=3 ReplyParameters=-"},
      {"a source chat without a message gets none of the update's", kTopicMessage,
       filled(CopyMessagesConfig{.FromChatID = 42}),
       "ChatID=-100 MessageThreadID=7 DirectMessagesTopicID=- FromChatID=42 MessageIDs=[]"},
      {"forwarding the update's message elsewhere", kTopicMessage, filled(ForwardMessagesConfig{.ChatID = 42}),
       "ChatID=42 MessageThreadID=- DirectMessagesTopicID=- FromChatID=-100 MessageIDs=[50]"},
      {"forwarding with the older config", kTopicMessage, filled([] {
         // Only the target is set. The source still comes from the update, chat -100 and message
         // 50, and the topic is left out because it belongs to the source chat.
         ForwardConfig c;
         c.ChatID = 42;
         return c;
       }()),
       "ChatID=42 ChannelUsername=\"\" MessageThreadID=- DirectMessagesTopicID=- FromChatID=-100 MessageID=50 "
       "ReplyToMessageID=0"},

      // Other chats and users a config names are never the update's.
      {"a ban names no user of the update's", kTopicMessage, filled(BanChatMemberConfig{}), "ChatID=-100 UserID=0"},
      {"a sender chat stays the caller's", kTopicMessage, filled(BanChatSenderChatConfig{.SenderChatID = 5}),
       "ChatID=-100 SenderChatID=5"},
      {"a reaction's user and actor stay unset", kTopicMessage, filled(DeleteMessageReactionConfig{}),
       "ChatID=-100 MessageID=50 UserID=- ActorChatID=-"},
      {"a gift's new owner stays unset", kBusinessMessage, filled(TransferGiftConfig{}),
       "BusinessConnectionID=\"bc\" NewOwnerChatID=0"},
      {"a story's source chat stays unset", kBusinessMessage, filled(RepostStoryConfig{}),
       "BusinessConnectionID=\"bc\" FromChatID=0"},

      // Optional members whose absence means something.
      {"the menu button without a chat is the default one", kPrivateMessage, filled(SetChatMenuButtonConfig{}),
       "ChatID=-"},
      {"a gift to a user gets no chat", kPrivateMessage, filled(SendGiftConfig{.UserID = 42, .GiftID = "g"}),
       "ChatID=- UserID=42"},
      {"unpinning without a message unpins the latest", kTopicMessage, filled(UnpinChatMessageConfig{}),
       "BusinessConnectionID=- ChatID=-100 MessageID=-"},
      {"an invoice link of the bot's own, even from a business chat", kBusinessMessage,
       filled(CreateInvoiceLinkConfig{}), "BusinessConnectionID=-"},

      // Messages named by chat and id, or by an inline message id.
      {"pinning the update's message", kTopicMessage, filled(PinChatMessageConfig{}),
       "BusinessConnectionID=- ChatID=-100 MessageID=50"},
      {"editing the pressed button's message", kPress, filled(EditMessageMediaConfig{}),
       "BusinessConnectionID=- ChatID=-100 MessageID=70 InlineMessageID=-"},
      {"editing the pressed button's inline message", kInlinePress, filled(EditMessageMediaConfig{}),
       "BusinessConnectionID=- ChatID=- MessageID=- InlineMessageID=\"im\""},
      {"a message id alone gets the update's chat", kPress, filled(EditMessageLiveLocationConfig{.MessageID = 9}),
       "BusinessConnectionID=- ChatID=-100 MessageID=9 InlineMessageID=-"},
      {"another chat gets no message id of the update's", kPress, filled([] {
         // Message 70 is numbered within chat -100, so with chat 42 it could point an edit at an
         // unrelated message. MessageID is left at 0 instead, without an error.
         EditMessageTextConfig c;
         c.ChatID = 42;
         return c;
       }()),
       "BusinessConnectionID=- ChatID=42 ChannelUsername=\"\" MessageID=0 InlineMessageID=\"\""},
      {"an inline message id the caller set stays alone", kPress,
       filled(StopMessageLiveLocationConfig{.InlineMessageID = "x"}),
       "BusinessConnectionID=- ChatID=- MessageID=- InlineMessageID=\"x\""},
      {"a game score names the message, not the user", kPress, filled(SetGameScoreConfig{.Score = 5}),
       "ChatID=-100 MessageID=70 InlineMessageID=- UserID=0"},
      {"reading a business message", kBusinessMessage, filled(ReadBusinessMessageConfig{}),
       "BusinessConnectionID=\"bc\" ChatID=555 MessageID=61"},
      {"closing the update's topic", kTopicMessage, filled(CloseForumTopicConfig{}), "ChatID=-100 MessageThreadID=7"},

      // Queries.
      {"answering the press", kPress, filled(AnswerCallbackQueryConfig{}), "CallbackQueryID=\"q\""},
      {"answering the inline query", kInlineQuery, filled(AnswerInlineQueryConfig{}), "InlineQueryID=\"iq\""},

      // Updates other than messages and presses.
      {"a reaction's message", kReaction, filled(SetMessageReactionConfig{}), "ChatID=-100 MessageID=95"},
      {"a join request names its chat, not whom to approve", kJoinRequest, filled(ApproveChatJoinRequestConfig{}),
       "ChatID=-100 UserID=0"},
      {"a join request's query", kJoinRequest, filled(AnswerChatJoinRequestQueryConfig{}),
       "ChatJoinRequestQueryID=\"jq\""},
      {"a pre-checkout query", kPreCheckout, filled(AnswerPreCheckoutQueryConfig{.Ok = true}),
       "PreCheckoutQueryID=\"pc\""},
      {"a chosen inline result's message", kChosenResult, filled(EditMessageTextConfig{}),
       "BusinessConnectionID=- ChatID=0 ChannelUsername=\"\" MessageID=0 InlineMessageID=\"cim\""},

      // What the update cannot give.
      {"a send from a press on an inline message", kInlinePress, filled(SendDiceConfig{}),
       "error: a callback_query update implies no chat: set the config's ChatID"},
      {"answering a press on a message", kPrivateMessage, filled(AnswerCallbackQueryConfig{}),
       "error: a message update implies no button press: set the config's CallbackQueryID"},
      {"a business-only method outside business", kPrivateMessage, filled(SendChecklistConfig{}),
       "error: a message update implies no business connection: set the config's BusinessConnectionID"},
      {"a send from an inline query", kInlineQuery, filled(SendDiceConfig{}),
       "error: an inline_query update implies no chat: set the config's ChatID"},
      {"an edit from an update about no message", kInlineQuery, filled(EditMessageMediaConfig{}),
       "error: an inline_query update implies no message: set the config's ChatID and MessageID, or "
       "InlineMessageID"},
      {"a reaction to a press on an inline message", kInlinePress, filled(SetMessageReactionConfig{}),
       "error: a callback_query update implies no chat: set the config's ChatID"},
      {"a reaction in another chat gets no message id of the update's", kPress,
       filled(SetMessageReactionConfig{.ChatID = 42}), "ChatID=42 MessageID=0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto update = DecodeWebhookUpdate(c.update);
    // A failed assertion leaves the whole test, so one update that does not decode also skips the
    // rows after it. A wrong fill only marks its own row, named by the trace.
    ASSERT_TRUE(update);
    BotAPI bot("", nullptr);
    // The context is built anew for each row and declared after the bot and the update it is made
    // from, so it is destroyed before them.
    const Context ctx(bot, *update);
    EXPECT_EQ(c.fill(ctx), c.want);
  }
}

TEST(ContextFill, AnUpdateOfNoKnownKindGivesAnErrorNamingIt) {
  BotAPI bot("", nullptr);
  // A default update has none of its kinds set, as when the service sends one this library cannot
  // read. The error then has no kind to name and says so in words.
  const larkwire::Update none;
  const Context ctx(bot, none);
  MessageConfig config;
  EXPECT_THAT(ctx.Fill(config),
              HasError("an update of a kind this version does not know implies no chat: set the config's ChatID"));
  // The accessors give null where the update has nothing to offer, so a handler that may see such
  // updates has to check before it dereferences.
  EXPECT_EQ(ctx.Chat(), nullptr);
  EXPECT_EQ(ctx.Message(), nullptr);
  EXPECT_EQ(ctx.Object<larkwire::Message>(), nullptr);
}

// Object looks for what the update itself holds, by type, while Message also finds a message
// nested in that object. A press shows the difference: Object finds the CallbackQuery and no
// Message, yet Message() gives number 70.
TEST(ContextFill, TheTypedObjectIsTheUpdatesOwn) {
  BotAPI bot("", nullptr);
  auto press = DecodeWebhookUpdate(kPress);
  ASSERT_TRUE(press);
  const Context ctx(bot, *press);
  ASSERT_NE(ctx.Object<CallbackQuery>(), nullptr);
  EXPECT_EQ(ctx.Object<CallbackQuery>()->ID, "q");
  EXPECT_EQ(ctx.Object<larkwire::Message>(), nullptr);  // the button's message is no object of the update
  ASSERT_NE(ctx.Message(), nullptr);                    // but it is the message the update is about
  EXPECT_EQ(ctx.Message()->MessageID, 70);
  EXPECT_EQ(ctx.Kind(), "callback_query");

  auto business = DecodeWebhookUpdate(kBusinessMessage);
  ASSERT_TRUE(business);
  const Context in_business(bot, *business);
  // A business message arrives under its own key but has the same type as a plain one, so Object
  // finds it by type. Code that must tell the two apart has to look at the kind or the connection
  // id.
  ASSERT_NE(in_business.Object<larkwire::Message>(), nullptr);
  EXPECT_EQ(in_business.Object<larkwire::Message>()->MessageID, 61);
  EXPECT_EQ(in_business.BusinessConnectionID(), "bc");
  EXPECT_EQ(in_business.Object<CallbackQuery>(), nullptr);

  auto member = DecodeWebhookUpdate(
      R"({"update_id":13,"chat_member":{"chat":{"id":-100,"type":"supergroup","title":"G"},)"
      R"("from":{"id":77,"is_bot":false,"first_name":"Ann"},"date":1,)"
      R"("old_chat_member":{"status":"left","user":{"id":78,"is_bot":false,"first_name":"Bo"}},)"
      R"("new_chat_member":{"status":"member","user":{"id":78,"is_bot":false,"first_name":"Bo"}}}})");
  ASSERT_TRUE(member);
  const Context on_member(bot, *member);
  ASSERT_NE(on_member.Object<ChatMemberUpdated>(), nullptr);
  // The same address, not just equal contents: the pointer leads into the update, which owns the
  // object, so it must not be used once the update is gone.
  EXPECT_EQ(on_member.Object<ChatMemberUpdated>(), member->ChatMember.get());
  EXPECT_EQ(on_member.Message(), nullptr);

  auto topic = DecodeWebhookUpdate(kTopicMessage);
  ASSERT_TRUE(topic);
  // The context is a temporary that lasts until the end of this statement, which is long enough
  // for the comparison.
  EXPECT_EQ(Context(bot, *topic).ThreadID(), 7);
  auto reply = DecodeWebhookUpdate(kThreadReply);
  ASSERT_TRUE(reply);
  // The message does carry thread 3, but without is_topic_message, so 0 stands for "no topic"
  // here.
  EXPECT_EQ(Context(bot, *reply).ThreadID(), 0);
  auto inline_press = DecodeWebhookUpdate(kInlinePress);
  ASSERT_TRUE(inline_press);
  EXPECT_EQ(Context(bot, *inline_press).InlineMessageID(), "im");
}

}  // namespace
}  // namespace larkwire::dispatch::context_fill_test
