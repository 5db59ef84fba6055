// The chat page's actions as the service takes them: what a person may not do is refused
// and pushes nothing; what they do reaches the bot as the update the service would send.
// The page itself, in a browser, is tested by standin/page-tests (ctest -L browser).
#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "client.hpp"

namespace larkwire::standin::testing {
namespace {

// Gives each test its own server and token. GoogleTest builds a new fixture object per test, so
// messages, members and updates left by one test cannot reach another.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = startServer(token);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
    // server without checking it.
    ASSERT_NE(server, nullptr);
  }

  // Sends one page action as a POST with the control key in a header. The body goes out as given
  // and is labelled JSON even when it is not: the upload action takes raw file bytes there and
  // gets its parameters from the query.
  Reply act(const std::string& action, const std::string& body, const std::string& query = "") {
    return rawRequest(*server, "POST", "/page/act/" + action + (query.empty() ? "" : "?" + query),
                      "X-Standin-Key: " + server->Options().ControlKey + "\r\nContent-Type: application/json\r\n",
                      body);
  }

  // In the private chat this number is also the user's id, so the tests pass it as both "chat" and
  // "from".
  std::string chat() const { return std::to_string(server->Options().ChatID); }
  std::string group() const { return std::to_string(server->Options().GroupChatID); }

  // Set when the fixture is built, before SetUp hands it to startServer.
  const std::string token = madeUpToken();
  std::unique_ptr<Server> server;
};

TEST_F(PageTest, RefusesWhatAPersonCannotDoAndPushesNothing) {
  const std::string tester = chat();
  // A user the server knows but who is not in the group at the start, which sets this id apart
  // from the unknown user 5.
  const std::string ann = "700000001";
  // The message already in the private chat when the server starts. It shows no buttons and is not
  // a poll, so presses and votes on it must be refused.
  const std::string seed = std::to_string(server->Seeds().ReplyMessageID);
  struct Case {
    const char* what;
    std::string action, body;
    int status;
    const char* description;
  };
  // Each case breaks one rule and is otherwise acceptable, so the expected words show which check
  // refused it. For example, the topic case comes from a member of the group with good text, and
  // only thread 777 is wrong. Ids are joined in without quotes because the page sends them as JSON
  // numbers.
  const std::vector<Case> cases = {
      {"an unknown chat", "send", R"({"chat":42,"from":)" + tester + R"(,"text":"hi"})", 400, "no such chat"},
      {"someone else in the private chat", "send", R"({"chat":)" + tester + R"(,"from":)" + ann + R"(,"text":"hi"})",
       400, "only the chat's user"},
      {"a stranger in the group", "send", R"({"chat":)" + group() + R"(,"from":)" + ann + R"(,"text":"hi"})", 400,
       "join the group first"},
      {"an unknown user", "send", R"({"chat":)" + group() + R"(,"from":5,"text":"hi"})", 400, "no such user"},
      {"an empty text", "send", R"({"chat":)" + tester + R"(,"from":)" + tester + R"(,"text":""})", 400, "1 to 4096"},
      {"a reply to no message", "send",
       R"({"chat":)" + tester + R"(,"from":)" + tester + R"(,"text":"hi","reply_to":99999})", 400, "gone"},
      {"a topic the group lacks", "send",
       R"({"chat":)" + group() + R"(,"from":)" + tester + R"(,"text":"hi","thread":777})", 400, "no such open topic"},
      {"a button the message does not show", "press",
       R"({"chat":)" + tester + R"(,"from":)" + tester + R"(,"message_id":)" + seed + R"(,"data":"x"})", 400,
       "no such button"},
      {"a vote where there is no poll", "vote",
       R"({"chat":)" + tester + R"(,"from":)" + tester + R"(,"message_id":)" + seed + R"(,"options":[0]})", 400,
       "no open poll"},
      {"a reaction longer than an emoji", "react",
       R"({"chat":)" + tester + R"(,"from":)" + tester + R"(,"message_id":)" + seed + R"(,"emoji":")" +
           std::string(40, 'x') + R"("})",
       400, "one emoji"},
      {"a reaction to no message", "react",
       R"({"chat":)" + tester + R"(,"from":)" + tester + R"(,"message_id":99999,"emoji":"x"})", 400, "gone"},
      {"leaving a group one is not in", "member", R"({"from":)" + ann + R"(,"join":false})", 400, "not in the group"},
      {"joining a group one is in", "member", R"({"from":)" + tester + R"(,"join":true})", 400, "already"},
      {"a fault of no known kind", "fault", R"({"kind":"explode"})", 400, "unknown fault kind"},
      {"a body that is not JSON", "send", "{", 400, "JSON object"},
      {"an unknown action", "fly", "{}", 404, "Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = act(c.action, c.body);
    EXPECT_EQ(r.status, c.status);
    // Only part of the message is compared, so the rest of its wording can change.
    EXPECT_NE(r.body.find(c.description), std::string::npos) << r.body;
  }
  // Claims to be a photo by its kind and its .jpg name, so only the bytes give it away.
  const Reply photo = act("upload", "not an image", "chat=" + tester + "&from=" + tester + "&kind=photo&name=x.jpg");
  EXPECT_EQ(photo.status, 400);
  // Checked once after all the refusals: one that still queued an update or stored a message would
  // show up here.
  EXPECT_TRUE(server->PendingUpdateIDs().empty());
  EXPECT_EQ(server->Messages().size(), 1u);  // the seed alone
}

TEST_F(PageTest, ATypedCommandCarriesItsEntity) {
  const Reply r = act("send", R"({"chat":)" + chat() + R"(,"from":)" + chat() + R"(,"text":"/start@standin_bot now"})");
  ASSERT_EQ(r.status, 200) << r.body;
  const Reply updates = call(*server, token, "getUpdates", {});
  EXPECT_EQ(updates.at("/result/0/message/text"), R"("/start@standin_bot now")");
  // The command runs up to the space and includes the bot's name: "/start" is 6 characters, "@" is
  // 1 and "standin_bot" is 11, which makes 18.
  EXPECT_EQ(updates.at("/result/0/message/entities"), R"([{"offset":0,"length":18,"type":"bot_command"}])");
  EXPECT_EQ(updates.at("/result/0/message/from/id"), chat());
}

TEST_F(PageTest, ASentPhotoIsStoredForGetFile) {
  // The same bytes are sent here and compared at the end, after the trip through upload, update,
  // getFile and download.
  const std::string bytes = sample("image.jpg");
  const Reply r = act("upload", bytes, "chat=" + chat() + "&from=" + chat() + "&kind=photo&name=me.jpg&caption=look");
  ASSERT_EQ(r.status, 200) << r.body;
  const Reply updates = call(*server, token, "getUpdates", {});
  EXPECT_EQ(updates.text("/result/0/message/caption"), "look");
  // text() gives the decoded string, ready to pass on as a parameter, while at() gives the raw
  // JSON with its quotes.
  const std::string file_id = updates.text("/result/0/message/photo/0/file_id");
  const Reply file = call(*server, token, "getFile", {{"file_id", file_id}});
  ASSERT_EQ(file.status, 200) << file.body;
  // getFile returns only a path; the bytes come from a second request whose address also carries
  // the token.
  const Reply download = get(*server, "/file/bot" + token + "/" + file.text("/result/file_path"));
  EXPECT_EQ(download.status, 200);
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole image, as EXPECT_EQ
  // would.
  EXPECT_TRUE(download.body == bytes);
}

TEST_F(PageTest, JoiningTheGroupBringsTheMemberChangeAndItsServiceMessage) {
  // A member change reaches only a bot that asked for it.
  ASSERT_EQ(call(*server, token, "getUpdates", {{"allowed_updates", R"(["message","chat_member"])"}}).status, 200);
  ASSERT_EQ(act("member", R"({"from":700000001,"join":true})").status, 200);
  // This call names no update types, so the choice made before the join has to carry over. The
  // member change must come first and the service message second.
  const Reply updates = call(*server, token, "getUpdates", {});
  EXPECT_EQ(updates.at("/result/0/chat_member/old_chat_member/status"), R"("left")");
  EXPECT_EQ(updates.at("/result/0/chat_member/new_chat_member/status"), R"("member")");
  EXPECT_EQ(updates.at("/result/1/message/new_chat_members/0/first_name"), R"("Ann")");
  // Now a member, Ann may write in the group, and leave it again.
  EXPECT_EQ(act("send", R"({"chat":)" + group() + R"(,"from":700000001,"text":"hi"})").status, 200);
  EXPECT_EQ(act("member", R"({"from":700000001,"join":false})").status, 200);
  // The same message that was accepted a moment ago is refused after leaving, so membership is
  // looked up at each send.
  EXPECT_EQ(act("send", R"({"chat":)" + group() + R"(,"from":700000001,"text":"hi"})").status, 400);
}

TEST_F(PageTest, TheStateNeverShowsTheTokenOrTheWebhookSecret) {
  // The part after the colon. Without a colon, find gives npos, and adding 1 wraps round to 0,
  // which takes the whole token.
  const std::string secret_part = token.substr(token.find(':') + 1);
  // The address holds the whole token and then its secret part alone, so both forms have to be
  // masked.
  const Reply set = call(
      *server, token, "setWebhook",
      {{"url", "https://example.com/hook/" + token + "/" + secret_part}, {"secret_token", "do-not-show-this-secret"}});
  ASSERT_EQ(set.status, 200) << set.body;
  const Reply state =
      rawRequest(*server, "GET", "/page/state", "X-Standin-Key: " + server->Options().ControlKey + "\r\n", "");
  ASSERT_EQ(state.status, 200);
  EXPECT_NE(state.body.find("https://example.com/hook/<token>/<token>"), std::string::npos) << state.body;
  // The earlier call must be listed in the state; otherwise the two absence checks below could
  // pass on a page that shows nothing.
  EXPECT_NE(state.body.find("\"setWebhook\""), std::string::npos);
  // Looking for the secret part also covers the whole token, which contains it.
  EXPECT_EQ(state.body.find(secret_part), std::string::npos);
  EXPECT_EQ(state.body.find("do-not-show-this-secret"), std::string::npos);
}

}  // namespace
}  // namespace larkwire::standin::testing
