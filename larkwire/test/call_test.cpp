// BotAPI::Call against the stand-in: the typed result of each result kind, the JSON body by
// parameter kind byte for byte, and multipart bodies holding several files, read back by the
// stand-in's own strict parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../../standin/src/multipart.hpp"
#include "form.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using ::testing::ElementsAre;
using testing::ErrorWant;
using ::testing::HasSubstr;
using testing::IsError;
using ::testing::StartsWith;

class CallTest : public testing::StandinSuite {
 protected:
  // The next call of method is answered {"ok":true,"result":<result>} without being served.
  static void answer(std::string method, std::string result) {
    // A fatal assertion here returns from this helper only, so the calling test carries on. The
    // result is pasted in raw and must already be JSON: a text result brings its own quotes, while
    // 42 or true goes in bare.
    ASSERT_FALSE(server().InjectFault(
        {.Method = std::move(method),
         .Send = standin::faults::Answer{.Status = 200, .Body = R"({"ok":true,"result":)" + result + "}"}}));
  }
  // The one recorded request of method.
  static standin::RecordedRequest only(std::string_view method) {
    // Filtering by method leaves out other traffic, such as the getMe that creating the bot sends.
    // Earlier calls of the same method still count, so a test that repeats a method clears the log
    // first.
    std::vector<standin::RecordedRequest> seen;
    for (auto& r : server().Requests()) {
      if (r.BotMethod == method) seen.push_back(std::move(r));
    }
    // A non-fatal check, because a fatal one cannot be used in a function that returns a value.
    // With no match, an empty record is returned instead of calling front() on an empty vector,
    // and the caller's own comparisons then fail as well.
    EXPECT_EQ(seen.size(), 1u) << method;
    return seen.empty() ? standin::RecordedRequest{} : seen.front();
  }
};

// The number of files under dir that the process has open.
std::size_t openFiles(const std::filesystem::path& dir) {
  // Linux only: each entry in /proc/self/fd is a symbolic link to what the descriptor refers to.
  // Sockets and pipes have targets such as "socket:[123]", which do not start with a directory
  // path and so are not counted.
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error_code overload keeps a descriptor that can no longer be read from throwing; such an
    // entry is skipped.
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with(dir.string())) ++n;
  }
  return n;
}

// The result type follows from the config type passed to Call, so each case unpacks the pair in
// its own lambda and uses the value as that type. A config mapped to the wrong result type would
// mostly fail to compile here rather than fail at run time.
TEST_F(CallTest, GivesEachResultKindAsItsOwnType) {
  auto b = bot();
  const std::string message = R"({"message_id":7,"date":1,"chat":{"id":5,"type":"private"},"text":"hi"})";
  struct Case {
    std::string name;
    std::string method;
    std::string result;
    std::function<void(const BotAPI&)> check;
  };
  // Each row holds a label for failure output, the method to answer, the raw JSON result and the
  // check. The method must be the one the config in the lambda calls, or the queued answer is not
  // used by that call.
  const std::vector<Case> cases = {
      {"bool", "deleteWebhook", "true",
       [](const BotAPI& bot) {
         auto [ok, err] = bot.Call(DeleteWebhookConfig{.DropPendingUpdates = true});
         EXPECT_THAT(err, IsError({}));
         EXPECT_TRUE(ok);
       }},
      {"Message", "sendDice", message,
       [](const BotAPI& bot) {
         auto [msg, err] = bot.Call(SendDiceConfig{.ChatID = 5});
         EXPECT_THAT(err, IsError({}));
         EXPECT_EQ(msg.MessageID, 7);
         EXPECT_EQ(msg.Text, "hi");
       }},
      {"list of messages", "sendMediaGroup", "[" + message + "," + message + "]",
       [](const BotAPI& bot) {
         auto [msgs, err] = bot.Call(SendMediaGroupConfig{.ChatID = 5});
         EXPECT_THAT(err, IsError({}));
         // Fatal, since the next line indexes the second element. It leaves the lambda only, so
         // the remaining cases still run.
         ASSERT_EQ(msgs.size(), 2u);
         EXPECT_EQ(msgs[1].MessageID, 7);
       }},
      {"MessageId", "copyMessage", R"({"message_id":9})",
       [](const BotAPI& bot) {
         auto [id, err] = bot.Call(CopyMessageConfig{.ChatID = 5, .FromChatID = 6, .MessageID = 1});
         EXPECT_THAT(err, IsError({}));
         EXPECT_EQ(id.MessageID, 9);
       }},
      {"ChatMember", "getChatMember",
       R"({"status":"administrator","user":{"id":3,"first_name":"A"},"can_be_edited":true})",
       [](const BotAPI& bot) {
         auto [member, err] = bot.Call(GetChatMemberConfig{.ChatID = 5, .UserID = 3});
         EXPECT_THAT(err, IsError({}));
         // The status field picks the alternative of the union: "administrator" must give
         // ChatMemberAdministrator. get_if returns null for any other alternative, and that is
         // checked before the pointer is used.
         const auto* admin = std::get_if<ChatMemberAdministrator>(&member);
         ASSERT_NE(admin, nullptr);
         EXPECT_EQ(admin->User.ID, 3);
         EXPECT_TRUE(admin->CanBeEdited);
       }},
      {"ChatFullInfo", "getChat", R"({"id":5,"type":"private","first_name":"Tester","accent_color_id":1})",
       [](const BotAPI& bot) {
         auto [chat, err] = bot.Call(GetChatConfig{.ChatID = std::string("@chan")});
         EXPECT_THAT(err, IsError({}));
         EXPECT_EQ(chat.ID, 5);
         EXPECT_EQ(chat.FirstName, "Tester");
       }},
      {"WebhookInfo", "getWebhookInfo", R"({"url":"https://example.com/h","pending_update_count":3})",
       [](const BotAPI& bot) {
         auto [info, err] = bot.Call(GetWebhookInfoConfig{});
         EXPECT_THAT(err, IsError({}));
         EXPECT_EQ(info.URL, "https://example.com/h");
         EXPECT_EQ(info.PendingUpdateCount, 3);
       }},
      {"text", "exportChatInviteLink", R"("https://t.me/+abc")",
       [](const BotAPI& bot) {
         auto [link, err] = bot.Call(ExportChatInviteLinkConfig{.ChatID = 5});
         EXPECT_THAT(err, IsError({}));
         EXPECT_EQ(link, "https://t.me/+abc");
       }},
      {"integer", "getChatMemberCount", "42",
       [](const BotAPI& bot) {
         auto [n, err] = bot.Call(GetChatMemberCountConfig{.ChatID = 5});
         EXPECT_THAT(err, IsError({}));
         EXPECT_EQ(n, 42);
       }},
      {"Message or Boolean: true", "editMessageLiveLocation", "true",
       [](const BotAPI& bot) {
         auto [edited, err] = bot.Call(EditMessageLiveLocationConfig{.InlineMessageID = "abc"});
         EXPECT_THAT(err, IsError({}));
         // The method answers with either the edited message or plain true. For true, message() is
         // null and the flag is read from the variant; the next case has the same method answer
         // with an object, and there message() points at it.
         EXPECT_EQ(edited.message(), nullptr);
         EXPECT_TRUE(std::get<bool>(edited));
       }},
      {"Message or Boolean: a message", "editMessageLiveLocation", message,
       [](const BotAPI& bot) {
         auto [edited, err] = bot.Call(EditMessageLiveLocationConfig{.ChatID = 5, .MessageID = 7});
         EXPECT_THAT(err, IsError({}));
         ASSERT_NE(edited.message(), nullptr);
         EXPECT_EQ(edited.message()->MessageID, 7);
       }},
      {"today's config: bool", "deleteMessage", "true",
       [](const BotAPI& bot) {
         DeleteMessageConfig del;
         del.ChatID = 5;
         del.MessageID = 7;
         auto [ok, err] = bot.Call(del);
         EXPECT_THAT(err, IsError({}));
         EXPECT_TRUE(ok);
       }},
      {"today's config: Message or Boolean", "editMessageText", "true",
       [](const BotAPI& bot) {
         auto [edited, err] = bot.Call(NewEditMessageText(5, 7, "new"));
         EXPECT_THAT(err, IsError({}));
         EXPECT_TRUE(std::get<bool>(edited));
       }},
  };
  for (const Case& c : cases) {
    // Adds the case name to failures reported inside the lambda, whose line numbers alone would
    // not tell which row was running.
    SCOPED_TRACE(c.name);
    answer(c.method, c.result);
    c.check(*b);
  }
}

// Sends the same message once through Call and once through Send and compares the raw bodies, so
// the two paths must agree byte for byte, including field order and escaping. This config type
// goes form-encoded, unlike the JSON configs tested further down.
TEST_F(CallTest, TodaysConfigsGoAsSendSendsThem) {
  auto b = bot();
  // Served by the stand-in itself: the answer is a real message.
  auto [msg, err] = b->Call(NewMessage(server().Options().ChatID, "hello"));
  ASSERT_THAT(err, IsError({}));
  EXPECT_EQ(msg.Text, "hello");
  ASSERT_TRUE(b->Send(NewMessage(server().Options().ChatID, "hello")).value.MessageID > 0);
  auto requests = server().Requests();
  // Fatal, because the lines below index entries 1 and 2. Entry 0 is the getMe made while the bot
  // was created.
  ASSERT_EQ(requests.size(), 3u);  // getMe, then the two sends
  EXPECT_EQ(requests[1].Body, requests[2].Body);
  EXPECT_EQ(testing::header(requests[1], "Content-Type"), "application/x-www-form-urlencoded");
}

// Each row gives the complete expected form, so a parameter that is sent without being set fails
// the case just as a missing one does. Some fields are sent even when left alone, such as
// disable_notification as "false".
TEST_F(CallTest, TodaysConfigsSendTheirFurtherParametersOnlyWhenSet) {
  auto b = bot();
  struct Case {
    std::string name;
    std::string method;
    std::string result;
    std::function<Error(const BotAPI&)> call;
    Values form;  // the form the service receives
  };
  const std::vector<Case> cases = {
      {"a message in a topic, replying with a quote",
       "sendMessage",
       "{\"message_id\":1,\"date\":1}",
       [](const BotAPI& bot) {
         auto cfg = NewMessage(42, "hi");
         cfg.MessageThreadID = 3;
         // Set to false, not left unset: the form must carry protect_content=false. A field tested
         // for truth instead of for presence would drop it.
         cfg.ProtectContent = false;
         cfg.ReplyParameters = ReplyParameters{.MessageID = 5, .Quote = "q"};
         // Setting these options also removes disable_web_page_preview from the form. The edit
         // case below leaves them unset and does send that field, as "false".
         cfg.LinkPreviewOptions = LinkPreviewOptions{.IsDisabled = true};
         cfg.Entities = std::vector<MessageEntity>{MessageEntity{.Type = "bold", .Offset = 0, .Length = 2}};
         return bot.Call(cfg).error;
       },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"disable_notification", {"false"}},
        {"message_thread_id", {"3"}},  // no "disable_web_page_preview": the options say it
        {"protect_content", {"false"}},
        {"reply_parameters", {R"({"message_id":5,"quote":"q"})"}},
        {"link_preview_options", {R"({"is_disabled":true})"}},
        {"entities", {R"([{"type":"bold","offset":0,"length":2,"url":"","user":null}])"}}}},
      {"an edit of a business message",
       "editMessageText",
       "true",
       [](const BotAPI& bot) {
         auto cfg = NewEditMessageText(42, 7, "new");
         cfg.BusinessConnectionID = "biz";
         return bot.Call(cfg).error;
       },
       {{"chat_id", {"42"}},
        {"message_id", {"7"}},
        {"text", {"new"}},
        {"parse_mode", {""}},
        {"disable_web_page_preview", {"false"}},
        {"business_connection_id", {"biz"}}}},
      {"a stored photo with a spoiler",
       "sendPhoto",
       "{\"message_id\":1,\"date\":1}",
       [](const BotAPI& bot) {
         auto cfg = NewPhotoShare(42, "AgAD");
         cfg.HasSpoiler = true;
         return bot.Call(cfg).error;
       },
       {{"chat_id", {"42"}}, {"photo", {"AgAD"}}, {"disable_notification", {"false"}}, {"has_spoiler", {"true"}}}},
      {"a poll for some kinds of update",
       "getUpdates",
       "[]",
       [](const BotAPI& bot) {
         // The offset of 0 does not appear in the expected form, which holds allowed_updates
         // alone.
         auto cfg = NewUpdate(0);
         cfg.AllowedUpdates = std::vector<std::string>{"message", "callback_query"};
         return bot.Call(cfg).error;
       },
       {{"allowed_updates", {R"(["message","callback_query"])"}}}},
      {"a webhook dropping what waits",
       "setWebhook",
       "true",
       [](const BotAPI& bot) {
         auto cfg = NewWebhook("https://example.com/hook");
         cfg.DropPendingUpdates = true;
         // An empty list that is set differs from an unset one: it is sent as "[]", while unset
         // would leave the parameter out.
         cfg.AllowedUpdates = std::vector<std::string>{};
         return bot.Call(cfg).error;
       },
       {{"url", {"https://example.com/hook"}}, {"drop_pending_updates", {"true"}}, {"allowed_updates", {"[]"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    answer(c.method, c.result);
    EXPECT_THAT(c.call(*b), IsError({}));
    // The expected form goes through the library's own encoder, so this checks which fields and
    // values are sent, not the percent-encoding itself.
    EXPECT_EQ(only(c.method).Body, detail::encodeForm(c.form));
  }
}

// A well-formed answer with ok set to true can still hold a result of the wrong type. Such a call
// must give BadResult with the method and the expected type in the text, and the value beside the
// error must be in its default state.
TEST_F(CallTest, AResultOfAnotherTypeIsAnErrorOfItsOwnKind) {
  auto b = bot();
  struct Case {
    std::string name;
    std::string method;
    std::string body;  // the whole answer
    std::string text;
    std::function<Error(const BotAPI&)> call;
  };
  // The expected text stops after the colon and is matched as a prefix, because what follows is
  // the detail of the particular decoding failure.
  const std::vector<Case> cases = {
      {"a text for an integer", "getChatMemberCount", R"({"ok":true,"result":"many"})",
       "getChatMemberCount: the result does not decode as Integer: ",
       [](const BotAPI& bot) {
         auto [n, err] = bot.Call(GetChatMemberCountConfig{.ChatID = 5});
         EXPECT_EQ(n, 0);
         return err;
       }},
      {"true for a message", "sendDice", R"({"ok":true,"result":true})",
       "sendDice: the result does not decode as Message: ",
       [](const BotAPI& bot) {
         auto [msg, err] = bot.Call(SendDiceConfig{.ChatID = 5});
         EXPECT_EQ(msg.MessageID, 0);
         return err;
       }},
      {"a message read partly, its date a text", "sendDice",
       R"({"ok":true,"result":{"message_id":7,"chat":{"id":5,"type":"private"},"date":"today"}})",
       "sendDice: the result does not decode as Message: ",
       [](const BotAPI& bot) {
         auto [msg, err] = bot.Call(SendDiceConfig{.ChatID = 5});
         // The id 7 and the chat in this answer are valid, and only the date is wrong. Both must
         // still be at their defaults, so a partly decoded message is not handed to the caller.
         EXPECT_EQ(msg.MessageID, 0);
         EXPECT_EQ(msg.Chat, nullptr);
         return err;
       }},
      {"an object for a flag", "deleteWebhook", R"({"ok":true,"result":{"x":1}})",
       "deleteWebhook: the result does not decode as Boolean: ",
       [](const BotAPI& bot) { return bot.Call(DeleteWebhookConfig{}).error; }},
      {"a number for a message or flag", "editMessageLiveLocation", R"({"ok":true,"result":3})",
       "editMessageLiveLocation: the result does not decode as Message or Boolean: ",
       [](const BotAPI& bot) { return bot.Call(EditMessageLiveLocationConfig{}).error; }},
      {"no result", "getChat", R"({"ok":true})", "getChat: the result does not decode as ChatFullInfo: ",
       [](const BotAPI& bot) { return bot.Call(GetChatConfig{.ChatID = 5}).error; }},
      {"a list holding a text, from today's config", "deleteMessage", R"({"ok":true,"result":["x"]})",
       "deleteMessage: the result does not decode as Boolean: ",
       [](const BotAPI& bot) { return bot.Call(DeleteMessageConfig{}).error; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole body is injected here instead of through answer(), since one case has no result
    // member at all and answer() would always write one.
    ASSERT_FALSE(server().InjectFault({.Method = c.method, .Send = standin::faults::Answer{.Body = c.body}}));
    Error err = c.call(*b);
    EXPECT_EQ(err.kind(), ErrorKind::BadResult) << err;
    EXPECT_THAT(err.message(), StartsWith(c.text));
  }
  // A refusal stays a refusal.
  ASSERT_FALSE(server().InjectFault(
      {.Method = "getChat",
       .Send = standin::faults::Answer{.Status = 400,
                                       .Body = R"({"ok":false,"error_code":400,"description":"chat not found"})"}}));
  // With ok set to false the call reports Status and passes on the service's description. It must
  // not be mistaken for a decoding failure, although this answer has no result either.
  auto [chat, err] = b->Call(GetChatConfig{.ChatID = 5});
  EXPECT_EQ(err.kind(), ErrorKind::Status);
  EXPECT_EQ(err.description(), "chat not found");
}

// Compares the complete body as text, so key order, the absence of unset fields and the lack of
// extra spaces all count. Reordering the parameters of a config breaks these cases even though the
// JSON would mean the same.
TEST_F(CallTest, WritesEachParameterKindAsJSON) {
  auto b = bot();
  // Captured by reference in one of the cases below, so it has to outlive the loop that runs them.
  InlineKeyboardMarkup inline_kb{
      .InlineKeyboard = std::vector<InlineKeyboardRow>{InlineKeyboardRow{
          std::vector<InlineKeyboardButton>{InlineKeyboardButton{.Text = "Go", .CallbackData = "go"}}}}};
  struct Case {
    std::string name;
    std::string method;
    std::function<Error(const BotAPI&)> call;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"unset optionals are absent", "sendDice",
       [](const BotAPI& bot) { return bot.Call(SendDiceConfig{.ChatID = 42}).error; }, R"({"chat_id":42})"},
      {"a chat by its name, a set flag and zero", "sendDice",
       [](const BotAPI& bot) {
         // Zero and false are set values here and must be written out. The chat identifier holds
         // either a number or a text: "@chan" is quoted in the body, while 42 in the case above is
         // not.
         return bot
             .Call(SendDiceConfig{.ChatID = std::string("@chan"), .MessageThreadID = 0, .DisableNotification = false})
             .error;
       },
       R"({"chat_id":"@chan","message_thread_id":0,"disable_notification":false})"},
      {"an inline keyboard", "sendDice",
       [&inline_kb](const BotAPI& bot) {
         return bot.Call(SendDiceConfig{.ChatID = -100, .ReplyMarkup = inline_kb}).error;
       },
       R"({"chat_id":-100,"reply_markup":{"inline_keyboard":[[{"text":"Go","callback_data":"go"}]]}})"},
      {"a reply keyboard", "sendDice",
       [](const BotAPI& bot) {
         ReplyKeyboardMarkup kb{.Keyboard = {{KeyboardButton{.Text = "A"}}}, .ResizeKeyboard = true};
         return bot.Call(SendDiceConfig{.ChatID = 1, .ReplyMarkup = kb}).error;
       },
       R"({"chat_id":1,"reply_markup":{"keyboard":[[{"text":"A"}]],"resize_keyboard":true}})"},
      {"a keyboard removal", "sendDice",
       [](const BotAPI& bot) {
         return bot.Call(SendDiceConfig{.ChatID = 1, .ReplyMarkup = ReplyKeyboardRemove{.RemoveKeyboard = true}}).error;
       },
       R"({"chat_id":1,"reply_markup":{"remove_keyboard":true,"selective":false}})"},
      {"a forced reply", "sendDice",
       [](const BotAPI& bot) {
         return bot
             .Call(SendDiceConfig{.ChatID = 1, .ReplyMarkup = ForceReply{.Force = true, .InputFieldPlaceholder = "?"}})
             .error;
       },
       R"({"chat_id":1,"reply_markup":{"force_reply":true,"input_field_placeholder":"?"}})"},
      {"a stored file and a file by URL", "sendAnimation",
       [](const BotAPI& bot) {
         auto [url, url_err] = URL::Parse("https://example.com/a.gif?x=1&y=2");
         EXPECT_FALSE(url_err);
         return bot.Call(SendAnimationConfig{.ChatID = 1, .Animation = StoredFile{"AgADBAAD"}, .Thumbnail = url}).error;
       },
       R"({"chat_id":1,"animation":"AgADBAAD","thumbnail":"https://example.com/a.gif?x=1&y=2"})"},
      {"nested records and lists", "sendDice",
       [](const BotAPI& bot) {
         // The emoji is raw UTF-8 followed by quoted text: its four bytes must pass through as
         // they are, while the double quotes are escaped. The nested record leaves out its own
         // unset fields too.
         return bot
             .Call(SendDiceConfig{.ChatID = 1,
                                  .Emoji = "\xF0\x9F\x8E\xB2 \"x\"",
                                  .ReplyParameters = ReplyParameters{.MessageID = 5, .ChatID = std::string("@c")}})
             .error;
       },
       "{\"chat_id\":1,\"emoji\":\"\xF0\x9F\x8E\xB2 "
       "\\\"x\\\"\",\"reply_parameters\":{\"message_id\":5,\"chat_id\":\"@c\"}}"},
      {"an album of stored files, a union list", "sendMediaGroup",
       [](const BotAPI& bot) {
         // Media is a list of a union type. Each element is written as the record it holds, with
         // its fields directly in the object and no wrapper around it.
         SendMediaGroupConfig album{.ChatID = 1};
         album.Media.push_back(InputMediaPhoto{.Type = "photo", .Media = "id1", .Caption = "one"});
         album.Media.push_back(InputMediaDocument{.Type = "document", .Media = "id2"});
         return bot.Call(album).error;
       },
       R"({"chat_id":1,"media":[{"type":"photo","media":"id1","caption":"one"},{"type":"document","media":"id2"}]})"},
      {"a list of numbers", "forwardMessages",
       [](const BotAPI& bot) {
         return bot.Call(ForwardMessagesConfig{.ChatID = 1, .FromChatID = 2, .MessageIDs = {3, -4}}).error;
       },
       R"({"chat_id":1,"from_chat_id":2,"message_ids":[3,-4]})"},
      {"reals", "editMessageLiveLocation",
       [](const BotAPI& bot) {
         return bot.Call(EditMessageLiveLocationConfig{.InlineMessageID = "m", .Latitude = 40.5, .Longitude = -73.98})
             .error;
       },
       R"({"inline_message_id":"m","latitude":40.5,"longitude":-73.98})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases call sendDice, and only() expects exactly one matching request, so the log is
    // emptied before each case.
    server().ClearRequests();
    const std::string& method = c.method;
    // The answer merely has to let the call finish. The two methods that return lists get an empty
    // list, and the others get true.
    answer(method, method == "sendMediaGroup" || method == "forwardMessages" ? "[]" : "true");
    Error err = c.call(*b);
    // True does not decode as a message, so the sendDice and sendAnimation cases end in BadResult.
    // That is accepted because the request has been sent and recorded by then; any other error
    // would mean that it may not have been.
    EXPECT_TRUE(!err || err.kind() == ErrorKind::BadResult) << err;
    auto request = only(method);
    EXPECT_EQ(request.Body, c.body);
    EXPECT_EQ(testing::header(request, "Content-Type"), "application/json");
  }
}

TEST_F(CallTest, AnUploadWithNoJSONFormFailsBeforeSending) {
  // A value that JSON cannot hold stops the call before anything is sent.
  auto b = bot();
  // Creating the bot already sent a getMe. Without this the log would not be empty at the end,
  // whether or not the failing call sent anything.
  server().ClearRequests();
  // JSON has no notation for NaN, so the latitude cannot be encoded. The error must be Encode,
  // which separates a failure to build the body from one reported by the service.
  auto [edited, err] = b->Call(
      EditMessageLiveLocationConfig{.InlineMessageID = "m", .Latitude = std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(err.kind(), ErrorKind::Encode);
  EXPECT_TRUE(server().Requests().empty());
}

// Extends the fixture with what multipart tests need. Each test gets its own fixture object and
// with it its own directory, so counting open files under that directory is not disturbed by
// another test's files.
class CallUploadTest : public CallTest {
 protected:
  // The multipart body of a recorded request, as the stand-in's parser reads it.
  static standin::detail::ParsedMultipart parse(const standin::RecordedRequest& request) {
    auto type = testing::header(request, "Content-Type");
    EXPECT_TRUE(type.has_value());
    auto [boundary, boundary_err] = standin::detail::multipartBoundary(type.value_or(""));
    EXPECT_FALSE(boundary_err) << boundary_err;
    // The length announced must equal the bytes received. With streams in the body, this means
    // their sizes were added up before sending, which is why a FileReader carries a size.
    EXPECT_EQ(testing::header(request, "Content-Length"), std::to_string(request.Body.size()));
    auto [parts, err] = standin::detail::parseMultipart(boundary, request.Body);
    EXPECT_FALSE(err) << err;
    return parts;
  }
  // Joins each text part as name=value and keeps the order of the body, so ElementsAre checks
  // names, values and order at once. File parts are held apart in parts.files and do not show up
  // here.
  static std::vector<std::string> names(const standin::detail::ParsedMultipart& parts) {
    std::vector<std::string> out;
    for (const auto& f : parts.fields) out.push_back(f.first + "=" + f.second);
    return out;
  }
  testing::TempDir dir_;
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_.path() / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The bytes are therefore on disk before the path is returned, and the helper leaves no
    // descriptor for openFiles to count.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// Mixes the three sources of an upload, a path, bytes in memory and a stream, with a stored file.
// Different letters and lengths, 100000, 3 and 70000 bytes, make swapped, truncated or merged
// parts visible.
TEST_F(CallUploadTest, SendsEveryFileOfAnAlbumInOneBody) {
  auto b = bot();
  const std::string one = write("one.jpg", std::string(100000, 'a'));
  // The attachment keeps a pointer to this stream, so it must stay alive until Call has returned.
  std::istringstream stream(std::string(70000, 'c'));
  SendMediaGroupConfig album{.ChatID = 5, .DisableNotification = true};
  album.Media.push_back(InputMediaPhoto{.Type = "photo", .Media = Attach("one"), .Caption = "first"});
  album.Media.push_back(InputMediaPhoto{.Type = "photo", .Media = Attach("two")});
  album.Media.push_back(InputMediaPhoto{.Type = "photo", .Media = Attach("three")});
  album.Media.push_back(InputMediaPhoto{.Type = "photo", .Media = "stored-id"});
  album.Attachments = {{"one", FilePath{one}},
                       {"two", FileBytes{"two.jpg", std::string(3, 'b')}},
                       {"three", FileReader{"three.jpg", &stream, 70000}}};
  answer("sendMediaGroup", "[]");
  auto [msgs, err] = b->Call(album);
  EXPECT_THAT(err, IsError({}));
  // Checked after Call has returned, while the config and its attachments are still alive, so
  // closing the files cannot depend on destroying the config.
  EXPECT_EQ(openFiles(dir_.path()), 0u);  // every file opened is closed again
  auto parts = parse(only("sendMediaGroup"));
  EXPECT_THAT(names(parts),
              ElementsAre("chat_id=5",
                          R"(media=[{"type":"photo","media":"attach://one","caption":"first"},)"
                          R"({"type":"photo","media":"attach://two"},{"type":"photo","media":"attach://three"},)"
                          R"({"type":"photo","media":"stored-id"}])",
                          "disable_notification=true"));
  ASSERT_EQ(parts.files.size(), 3u);
  EXPECT_EQ(parts.files[0].field, "one");
  // A file given by path is announced under the full path as it was passed, not under its last
  // component alone.
  EXPECT_EQ(parts.files[0].filename, one);
  EXPECT_EQ(parts.files[0].bytes, std::string(100000, 'a'));
  EXPECT_EQ(parts.files[1].field, "two");
  EXPECT_EQ(parts.files[1].filename, "two.jpg");
  EXPECT_EQ(parts.files[1].bytes, "bbb");
  EXPECT_EQ(parts.files[2].field, "three");
  EXPECT_EQ(parts.files[2].bytes, std::string(70000, 'c'));
}

TEST_F(CallUploadTest, SendsTopLevelFilesAsPartsOfTheirParameters) {
  auto b = bot();
  const std::string animation = write("a.gif", "GIF89a");
  auto [url, url_err] = URL::Parse("https://example.com/cover.jpg");
  ASSERT_FALSE(url_err);
  answer("sendAnimation", R"({"message_id":3,"date":1,"chat":{"id":5,"type":"private"}})");
  auto [msg, err] = b->Call(SendAnimationConfig{.ChatID = std::string("@chan"),
                                                .Animation = FilePath{animation},
                                                .Duration = 3,
                                                .Thumbnail = FileBytes{"t.jpg", "thumb"},
                                                .Caption = "line\r\nnext",
                                                .ReplyMarkup = ReplyKeyboardRemove{.RemoveKeyboard = true}});
  EXPECT_THAT(err, IsError({}));
  EXPECT_EQ(msg.MessageID, 3);
  auto parts = parse(only("sendAnimation"));
  // In multipart a text value goes in bare, so the chat name has no quotes, while a record such as
  // the reply markup is still written as JSON. The line break in the caption must survive even
  // though CR LF also separates the lines of the format.
  EXPECT_THAT(names(parts), ElementsAre("chat_id=@chan", "duration=3", "caption=line\r\nnext",
                                        R"(reply_markup={"remove_keyboard":true,"selective":false})"));
  ASSERT_EQ(parts.files.size(), 2u);
  EXPECT_EQ(parts.files[0].field, "animation");
  EXPECT_EQ(parts.files[0].bytes, "GIF89a");
  EXPECT_EQ(parts.files[1].field, "thumbnail");
  EXPECT_EQ(parts.files[1].bytes, "thumb");

  // A stored file or a URL beside an upload goes as a text part.
  server().ClearRequests();
  answer("sendAnimation", R"({"message_id":4,"date":1,"chat":{"id":5,"type":"private"}})");
  EXPECT_THAT(
      b->Call(SendAnimationConfig{.ChatID = 5, .Animation = StoredFile{"AgAD"}, .Thumbnail = FileBytes{"t", "x"}})
          .error,
      IsError({}));
  // One new upload is enough to make the whole body multipart. The stored animation then becomes
  // the text part animation=AgAD, and the thumbnail is the only file.
  parts = parse(only("sendAnimation"));
  EXPECT_THAT(names(parts), ElementsAre("chat_id=5", "animation=AgAD"));
  ASSERT_EQ(parts.files.size(), 1u);
  EXPECT_EQ(parts.files[0].field, "thumbnail");
}

// Covers the older file configs, which choose their encoding by the main file: a new upload goes
// as multipart, a stored one as a form. The same thumbnail is accepted in the first case and
// refused in the second.
TEST_F(CallUploadTest, TodaysFileConfigsUploadAThumbnailBesideTheirFile) {
  auto b = bot();
  const std::string audio = write("a.mp3", "ID3audio");
  auto cfg = NewAudioUpload(42, FilePath{audio});
  cfg.Title = "T";
  cfg.Thumbnail = FileBytes{"cover.jpg", "jpeg"};
  cfg.MessageThreadID = 9;
  answer("sendAudio", R"({"message_id":1,"date":1})");
  EXPECT_THAT(b->Call(cfg).error, IsError({}));
  auto parts = parse(only("sendAudio"));
  EXPECT_THAT(names(parts), ElementsAre("chat_id=42", "disable_notification=false", "message_thread_id=9", "title=T"));
  ASSERT_EQ(parts.files.size(), 2u);
  EXPECT_EQ(parts.files[0].field, "audio");
  EXPECT_EQ(parts.files[0].bytes, "ID3audio");
  EXPECT_EQ(parts.files[1].field, "thumbnail");
  EXPECT_EQ(parts.files[1].filename, "cover.jpg");
  EXPECT_EQ(parts.files[1].bytes, "jpeg");

  // A stored file goes form-encoded, where a new thumbnail has no place: refused, nothing sent.
  server().ClearRequests();
  auto shared = NewAudioShare(42, "AgAD");
  shared.Thumbnail = FileBytes{"cover.jpg", "jpeg"};
  EXPECT_EQ(b->Call(shared).error.kind(), ErrorKind::Invalid);
  // Send must refuse the config just as Call does. Both run before the log is checked, so one
  // assertion covers the two paths.
  EXPECT_EQ(b->Send(shared).error.kind(), ErrorKind::Invalid);
  EXPECT_TRUE(server().Requests().empty());
}

// The failures fall into two groups. Bad names, non-uploads and missing files are found before
// anything is sent, while a stream whose length differs from its stated size is found only as its
// bytes are read, when the request is already under way.
TEST_F(CallUploadTest, StopsWithAClearErrorAndClosesEveryFile) {
  auto b = bot();
  const std::string one = write("one.jpg", "12345");
  struct Case {
    std::string name;
    std::vector<Attachment> attachments;
    ErrorKind kind;
    std::string text;  // a part of the error's text
    bool sent;         // a request reached the service
  };
  // Five bytes against a stated size of 10, and ten bytes against 4. Each stream is used by one
  // case only, since reading moves its position and a second use would start from there.
  std::istringstream short_stream("12345");
  std::istringstream long_stream("1234567890");
  std::vector<Case> cases;
  cases.push_back({"a stream shorter than its size",
                   {{"one", FilePath{one}}, {"two", FileReader{"two", &short_stream, 10}}},
                   ErrorKind::IO,
                   "FileReader stream ended after 5 of 10 bytes",
                   true});
  cases.push_back({"a stream longer than its size",
                   {{"one", FilePath{one}}, {"two", FileReader{"two", &long_stream, 4}}},
                   ErrorKind::IO,
                   "FileReader stream holds more than its Size of 4 bytes",
                   true});
  // The first file exists and can be opened before the second one fails, so the check for open
  // files shows that an early exit also closes what was opened earlier.
  cases.push_back({"a missing file after an opened one",
                   {{"one", FilePath{one}}, {"two", FilePath{(dir_.path() / "missing.jpg").string()}}},
                   ErrorKind::IO,
                   "No such file or directory",
                   false});
  // The attachment's name becomes a part's name, which stands between double quotes in the part's
  // header. A quote inside it would end the name early.
  cases.push_back({"a name that is no plain word", {{"o\"ne", FilePath{one}}}, ErrorKind::Invalid, "name", false});
  cases.push_back({"a name given twice",
                   {{"one", FilePath{one}}, {"one", FileBytes{"x", "y"}}},
                   ErrorKind::Invalid,
                   "given twice",
                   false});
  // chat_id is already sent as a text part. A file under the same name would put two parts with
  // one name into the body.
  cases.push_back(
      {"a parameter's name", {{"chat_id", FilePath{one}}}, ErrorKind::Invalid, "name of a parameter", false});
  cases.push_back({"no new upload", {{"one", StoredFile{"AgAD"}}}, ErrorKind::Invalid, "not a new upload", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    // No media refers to the attachments, so the errors expected here come from the attachments
    // themselves and not from a reference that does not match.
    SendMediaGroupConfig album{.ChatID = 5};
    album.Attachments = c.attachments;
    auto [msgs, err] = b->Call(album);
    EXPECT_EQ(err.kind(), c.kind) << err;
    EXPECT_THAT(err.message(), HasSubstr(c.text));
    EXPECT_EQ(openFiles(dir_.path()), 0u);  // every file opened is closed again
    // The log is examined only for cases that must fail before sending; for the stream cases the
    // kind, the text and the closed files are what is checked.
    if (!c.sent) {
      EXPECT_TRUE(server().Requests().empty());
    }
  }
}

}  // namespace
}  // namespace larkwire
