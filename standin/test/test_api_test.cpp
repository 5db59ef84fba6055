// The stand-in's test API: updates pushed by kind, the calls the bot made with their parsed
// parameters, the stored state, and the control endpoint that offers the same over HTTP.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::standin {
namespace {

using testing::Reply;

constexpr char kTestApiToken[] = "123456789:test-api-made-up-secret-012345678";
constexpr char kTestApiJSON[] = "Content-Type: application/json\r\n";

// Each test gets its own fixture object and so its own server: message ids, the update queue and
// the call log begin anew, which is what lets the tests check exact counts and indexes.
class StandinTestAPI : public ::testing::Test {
 protected:
  // The server has to be up first, because the group id and the control key are read back from its
  // options instead of being repeated here.
  void SetUp() override {
    server_ = testing::startServer(kTestApiToken);
    group_ = std::to_string(server_->Options().GroupChatID);
    key_ = "X-Standin-Key: " + server_->Options().ControlKey + "\r\n";
  }

  // The JSON content type lets parameters arrive as JSON values, so a chat_id can be sent as a
  // bare number and an object needs no extra quoting.
  Reply bot(const std::string& method, const std::string& json) {
    return testing::rawRequest(*server_, "POST", "/bot" + std::string(kTestApiToken) + "/" + method, kTestApiJSON,
                               json);
  }
  // The key header goes with every request from here, so the statuses the tests see come from the
  // target, the HTTP method and the body, not from a missing key.
  Reply control(const char* http_method, const std::string& target, const std::string& body = "") {
    return testing::rawRequest(*server_, http_method, target, key_, body);
  }

  std::unique_ptr<Server> server_;
  // Both are ready to splice in: group_ is the chat id in decimal, for JSON or a query string, and
  // key_ is a whole header line that ends in CRLF.
  std::string group_, key_;
};

// A scripted echo bot: the test pushes a user's message, the bot polls, and replies to it.
TEST_F(StandinTestAPI, APushedMessageCanBeRepliedTo) {
  // The sender, id 77, appears nowhere but in this JSON, so a later answer that names Ann can only
  // have taken her from the stored message.
  const std::string message = R"({"message_id":500,"date":1,"chat":{"id":)" + group_ +
                              R"(,"type":"supergroup","title":"G"},"from":{"id":77,"is_bot":false,)"
                              R"("first_name":"Ann"},"text":"ping"})";
  // This form takes the kind and the object that goes under it. A positive result is the new
  // update's id; the other tests get a negative one for refused input.
  const std::int64_t id = server_->PushUpdate("message", message);
  ASSERT_GT(id, 0);

  // A timeout of 0 is enough, since the update is already queued before the bot asks.
  const Reply updates = bot("getUpdates", R"({"timeout":0})");
  ASSERT_EQ(updates.at("/result/0/message/text"), "\"ping\"") << updates.body;
  const Reply echo =
      bot("sendMessage", R"({"chat_id":)" + group_ + R"(,"text":"ping","reply_parameters":{"message_id":500}})");
  ASSERT_EQ(echo.status, 200) << echo.body;
  EXPECT_EQ(echo.at("/result/reply_to_message/from/first_name"), "\"Ann\"");  // the pushed sender is known
  EXPECT_GT(std::stoll(echo.at("/result/message_id")), 500);                  // ids go on past the pushed one

  // The list holds both sides of the chat in order: the pushed message at 0, the echo at 1. The
  // size is asserted first so that the indexes below stay in range.
  const std::vector<SentMessage> messages = server_->Messages(server_->Options().GroupChatID);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_FALSE(messages[0].FromBot);
  EXPECT_EQ(messages[1].ReplyToMessageID, 500);

  // Pushing is done in process and is no bot call, so the two HTTP requests are all that is
  // logged, in the order they came.
  const std::vector<BotCall> calls = server_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Method, "getUpdates");
  EXPECT_EQ(calls[1].Method, "sendMessage");
  EXPECT_EQ(calls[1].Param("chat_id"), group_);  // a JSON number, as its text
  // An object parameter comes back as its JSON text.
  EXPECT_EQ(calls[1].Param("reply_parameters"), R"({"message_id":500})");
  EXPECT_EQ(calls[1].Status, 200);
}

TEST_F(StandinTestAPI, CallsCarryTheirFilesAndRefusals) {
  // The name has a directory in it on purpose: the log must give it back whole, not cut down to
  // image.jpg.
  testing::call(*server_, kTestApiToken, "sendPhoto", {{"chat_id", group_}},
                {{"photo", "tests/image.jpg", testing::sample("image.jpg"), "image/jpeg"}});
  // With no text the call is refused, yet it is still logged, together with the status and
  // description the bot was given.
  testing::call(*server_, kTestApiToken, "sendMessage", {{"chat_id", group_}});
  bot("noSuchMethod", "{}");  // not a call of any method
  const std::vector<BotCall> calls = server_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[0].Files.size(), 1u);
  EXPECT_EQ(calls[0].Files[0].Field, "photo");
  EXPECT_EQ(calls[0].Files[0].FileName, "tests/image.jpg");
  EXPECT_EQ(calls[0].Files[0].Size, testing::sample("image.jpg").size());
  EXPECT_EQ(calls[1].Status, 400);
  EXPECT_EQ(calls[1].Description, "Bad Request: message text is empty");
  // Clearing the requests empties the list of calls too.
  server_->ClearRequests();
  EXPECT_TRUE(server_->Calls().empty());
}

TEST_F(StandinTestAPI, ACallAwaitedIsThereToRead) {
  // The request blocks until it is answered, so it runs on its own thread while the test waits on
  // the server's log.
  std::thread bot_thread([&] { bot("sendMessage", R"({"chat_id":)" + group_ + R"(,"text":"from a thread"})"); });
  // The 20 seconds are only an upper bound. The checks below read the status before the join, so a
  // call must be complete in the log by the time it is counted.
  ASSERT_TRUE(server_->AwaitCalls("sendMessage", 1, std::chrono::seconds(20)));
  const std::vector<BotCall> calls = server_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Status, 200);
  EXPECT_EQ(calls[0].Param("text"), "from a thread");
  bot_thread.join();
  // The logged sendMessage does not count towards getMe, so this wait runs out and gives false.
  EXPECT_FALSE(server_->AwaitCalls("getMe", 1, std::chrono::milliseconds(10)));
}

TEST_F(StandinTestAPI, UpdatesArePushedByKindOnly) {
  // Three refusals: a kind that does not exist, a field of an update that is not a kind, and a
  // body that is an array where an object is needed. None of them is queued, as the final count of
  // one shows.
  EXPECT_LT(server_->PushUpdate("no_such_kind", "{}"), 0);
  EXPECT_LT(server_->PushUpdate("update_id", "{}"), 0);
  EXPECT_LT(server_->PushUpdate("message", "[1]"), 0);
  EXPECT_GT(server_->PushUpdate("my_chat_member", R"({"date":1})"), 0);
  EXPECT_EQ(server_->PendingUpdateIDs().size(), 1u);
}

// Each read of the control endpoint gives what the in-process API gives.
TEST_F(StandinTestAPI, TheControlEndpointOffersTheSameOperations) {
  const Reply pushed = control("POST", "/control/update?kind=callback_query",
                               R"({"id":"q","chat_instance":"1","from":{"id":1,"is_bot":false,"first_name":"A"}})");
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(control("POST", "/control/update?kind=nothing", "{}").status, 400);
  ASSERT_EQ(control("POST", "/control/text", "hello").status, 200);
  // Answers the query pushed above under the id "q", and is read back from /control/answers below.
  bot("answerCallbackQuery", R"({"callback_query_id":"q","text":"ok"})");
  bot("setMyCommands", R"({"commands":[{"command":"go","description":"Go"}],"language_code":"en"})");
  // Bans the user of the options' ChatID, who is then expected as the first group member with the
  // status "kicked".
  bot("banChatMember", R"({"chat_id":)" + group_ + R"(,"user_id":)" + std::to_string(server_->Options().ChatID) + "}");
  ASSERT_EQ(
      control("POST", "/control/member?chat_id=" + group_ + "&user_id=999999999&first_name=Ann&status=administrator")
          .status,
      200);
  // The same user with a status that is not accepted. The member list read later must still say
  // "administrator", so a refused request changes nothing.
  EXPECT_EQ(
      control("POST", "/control/member?chat_id=" + group_ + "&user_id=999999999&first_name=Ann&status=owner").status,
      400);

  simdjson::dom::parser parser;
  auto read = [&](const std::string& target) {
    const Reply r = control("GET", target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return r.body;
  };
  // The parser is shared and each parse replaces its last document, so the value is returned as a
  // string and not as an element. Strings keep their JSON quotes; a bad document or a missing path
  // gives "<absent>".
  auto at = [&](const std::string& json, const char* pointer) {
    simdjson::dom::element e;
    return parser.parse(json).at_pointer(pointer).get(e) == simdjson::SUCCESS ? simdjson::minify(e) : "<absent>";
  };
  const std::string messages = read("/control/messages");
  EXPECT_EQ(at(messages, "/1/text"), "\"hello\"");
  EXPECT_EQ(at(messages, "/1/message"), server_->Messages()[1].JSON);
  const std::string members = read("/control/members?chat_id=" + group_);
  EXPECT_EQ(at(members, "/0/status"), "\"kicked\"");
  EXPECT_EQ(at(members, "/2/user_id"), "999999999");
  EXPECT_EQ(at(members, "/2/status"), "\"administrator\"");
  EXPECT_EQ(at(members, "/0/member"), server_->Members(server_->Options().GroupChatID)[0].JSON);
  EXPECT_EQ(read("/control/commands?language_code=en"), R"([{"command":"go","description":"Go"}])");
  // The commands were set for "en" alone, so the list without a language stays empty.
  EXPECT_EQ(read("/control/commands"), "[]");
  EXPECT_EQ(at(read("/control/answers"), "/0/text"), "\"ok\"");
  const std::string calls = read("/control/calls");
  EXPECT_EQ(at(calls, "/0/method"), "\"answerCallbackQuery\"");
  // Parameters are listed as pairs of name and value, which keeps the order they were sent in.
  EXPECT_EQ(at(calls, "/0/params/0"), R"(["callback_query_id","q"])");
  EXPECT_EQ(at(read("/control/pending"), "/1"), std::to_string(server_->PendingUpdateIDs()[1]));
  EXPECT_EQ(at(read("/control/webhook"), "/set"), "false");
  EXPECT_EQ(read("/control/settings"), server_->Settings());
  EXPECT_EQ(at(read("/control/await-requests?method=banChatMember&count=1&within_ms=0"), "/result"), "true");
  // A wait that runs out is still a 200 with a false result, since read() checks the status as
  // well.
  EXPECT_EQ(at(read("/control/await-requests?method=getMe&count=1&within_ms=10"), "/result"), "false");
  EXPECT_EQ(at(read("/control/await-calls?method=setMyCommands&count=1&within_ms=0"), "/result"), "true");
  // Ten minutes is refused at once instead of holding the connection open.
  EXPECT_EQ(control("GET", "/control/await-polls?count=1&within_ms=600000").status, 400);
  EXPECT_EQ(control("GET", "/control/messages?chat_id=x").status, 400);
  EXPECT_EQ(control("POST", "/control/messages").status, 405);

  // The fault is set in process and removed over HTTP, so both ways must act on the same state.
  ASSERT_FALSE(server_->InjectFault({.Method = "getMe", .Send = faults::NotJSON{}}));
  ASSERT_EQ(control("POST", "/control/clear-faults").status, 200);
  EXPECT_EQ(bot("getMe", "{}").status, 200);
  // Has to come last, as the reads above depend on the log it empties.
  ASSERT_EQ(control("POST", "/control/clear-requests").status, 200);
  EXPECT_EQ(read("/control/calls"), "[]");
  EXPECT_TRUE(server_->Requests().empty());
}

}  // namespace
}  // namespace larkwire::standin
