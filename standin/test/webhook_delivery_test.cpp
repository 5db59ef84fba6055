// Delivery to a set webhook over real loopback HTTP: a small receiver in the test records
// what the service posts; the secret token's rules; the stand-in as a user's test server
// (PushText and Messages).
#include "webhook_delivery.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "client.hpp"

namespace larkwire::standin {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::refusal;

constexpr char kDeliveryToken[] = "123456789:delivery-test-made-up-secret-0123";
constexpr auto kPatience = 20s;  // only a failing test waits this long

// Waits until `done` holds; false at the deadline.
template <class F>
bool eventually(F done) {
  return testing::eventually(std::move(done), kPatience);
}

// An HTTP receiver that records each POST and answers with the status the test sets.
class Receiver {
 public:
  // The port is bound before the thread starts, so url() has it from then on, and the constructor
  // returns only once the server runs. Otherwise stop() in the destructor could come before the
  // listening began and leave join() waiting.
  Receiver() {
    // The pattern matches whatever path a test registers, so one handler serves both "/hook" and
    // "/".
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads while the test sets answers and reads posts from
      // its own.
      std::lock_guard lock(mutex_);
      posts_.push_back(req);
      res.status = status_;
      // Each post uses up one body from the front; with none left the answer has just the status
      // and no content.
      if (!bodies_.empty()) {
        res.set_content(bodies_.front(), "application/json");
        bodies_.erase(bodies_.begin());
      }
      cv_.notify_all();
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Receiver() {
    // Stopping makes listen_after_bind return, which lets the thread be joined before the members
    // it uses are destroyed.
    server_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const {
    // The path is appended as given and so may carry a query, as in "/hook?x=1".
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  void answerWith(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  // The JSON bodies of the next answers, one per post.
  void answerBodies(std::vector<std::string> bodies) {
    std::lock_guard lock(mutex_);
    bodies_ = std::move(bodies);
  }
  // The first n posts, once that many came.
  std::vector<httplib::Request> await(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The wait's result is dropped: at the deadline fewer than n posts may come back, and more
    // than n if others arrived meanwhile. Callers therefore check the size before they index.
    cv_.wait_for(lock, kPatience, [&] { return posts_.size() >= n; });
    // The copy is made under the lock, so a test can go on reading it while new posts are
    // recorded.
    return posts_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards posts_, bodies_ and status_. port_ needs no lock, since it is written before the thread
  // starts and not changed after.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<httplib::Request> posts_;
  std::vector<std::string> bodies_;
  int status_ = 200;
};

TEST(StandinDelivery, PostsEachUpdateInOrderWithTheSecret) {
  auto server = testing::startServer(kDeliveryToken);
  ASSERT_TRUE(server);
  Receiver receiver;
  // Pushed while no webhook is set, this update gets id 1 and must still be the first one posted
  // once the webhook exists.
  ASSERT_EQ(server->PushUpdate(R"({"message":{"message_id":1,"text":"early"}})"), 1);  // waiting before the set
  ASSERT_EQ(call(*server, kDeliveryToken, "setWebhook", {{"url", receiver.url("/hook?x=1")}, {"secret_token", "S-_9z"}})
                .status,
            200);
  ASSERT_EQ(server->PushUpdate(R"({"message":{"message_id":2,"text":"late"}})"), 2);
  const std::vector<httplib::Request> posts = receiver.await(2);
  // An exact count, because the loop below indexes want by post and want has two entries.
  ASSERT_EQ(posts.size(), 2u);
  // Bodies are compared byte for byte, so update_id has to come first, ahead of the fields that
  // were pushed.
  const char* want[] = {R"({"update_id":1,"message":{"message_id":1,"text":"early"}})",
                        R"({"update_id":2,"message":{"message_id":2,"text":"late"}})"};
  for (std::size_t i = 0; i < posts.size(); ++i) {
    SCOPED_TRACE(i);
    // The receiver's HTTP library splits the target: "/hook?x=1" arrives as path "/hook" and
    // parameter x, which shows that the query was sent along.
    EXPECT_EQ(posts[i].path, "/hook");
    EXPECT_EQ(posts[i].get_param_value("x"), "1");
    EXPECT_EQ(posts[i].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(posts[i].get_header_value("X-Telegram-Bot-Api-Secret-Token"), "S-_9z");
    EXPECT_EQ(posts[i].body, want[i]);
  }
  // The receiver records a post before its answer goes out, so update 2 may still be queued when
  // await returns; hence the wait.
  EXPECT_TRUE(eventually([&] { return server->PendingUpdateIDs().empty(); }));
}

TEST(StandinDelivery, RunsTheMethodAWebhookAnswersWith) {
  auto server = testing::startServer(kDeliveryToken);
  ASSERT_TRUE(server);
  Receiver receiver;
  const std::string chat = std::to_string(server->Options().ChatID);
  // Builds a complete sendMessage answer. The text is pasted in unescaped, so it must hold no
  // quotes or backslashes.
  auto send = [&](const char* text) {
    return R"({"method":"sendMessage","chat_id":)" + chat + R"(,"text":")" + text + R"("})";
  };
  // Each answer but the last names a method the service does not run from an answer, or
  // none; the last is run, so once it is, every earlier one was judged.
  receiver.answerBodies({R"({"method":"getMe"})", R"({"method":"GetChat","chat_id":1})",
                         R"({"method":"setWebhook","url":"https://example.com/other"})",
                         R"({"method":"deleteWebhook"})", R"({"method":"logOut"})", R"({"method":"close"})",
                         R"({"method":"noSuchMethod"})", R"({"text":"no method"})", "not json",
                         R"({"method":"sendMessage","chat_id":)" + chat + "}", send("from the answer")});
  ASSERT_EQ(call(*server, kDeliveryToken, "setWebhook", {{"url", receiver.url("/")}}).status, 200);
  // Eleven updates for eleven prepared bodies: each post draws the next answer, so update 11 draws
  // the sendMessage that succeeds.
  for (int i = 1; i <= 11; ++i) {
    ASSERT_GT(server->PushUpdate(R"({"message":{"message_id":)" + std::to_string(i) + "}}"), 0);
  }
  // Two calls are awaited because the tenth answer is a sendMessage too: it has no text and ends
  // in 400. Waiting for one could return before the eleventh had run.
  ASSERT_TRUE(server->AwaitCalls("sendMessage", 2, kPatience));
  std::vector<std::string> ran;
  for (const BotCall& c : server->Calls()) {
    ran.push_back(c.Method + " " + std::to_string(c.Status));
  }
  // The setWebhook here is the test's own call. The exact list shows that getMe, the other
  // setWebhook and the rest of the first nine answers left no recorded call.
  EXPECT_EQ(ran, (std::vector<std::string>{"setWebhook 200", "sendMessage 400", "sendMessage 200"}));
  EXPECT_EQ(server->Calls().back().Param("text"), "from the answer");
  EXPECT_EQ(server->Messages().back().Text, "from the answer");
  EXPECT_TRUE(server->Webhook().Set);
  // Had the setWebhook or deleteWebhook answer been run, the URL would be the example.com one or
  // the webhook would be gone.
  EXPECT_EQ(server->Webhook().URL, receiver.url("/"));
}

TEST(StandinDelivery, KeepsARefusedUpdateQueuedAndSaysWhy) {
  auto server = testing::startServer(kDeliveryToken);
  ASSERT_TRUE(server);
  Receiver receiver;
  // Set before the webhook is registered, so that the very first post is already refused.
  receiver.answerWith(501);
  ASSERT_EQ(call(*server, kDeliveryToken, "setWebhook", {{"url", receiver.url("/")}}).status, 200);
  ASSERT_EQ(server->PushUpdate(R"({"message":{"message_id":1}})"), 1);
  // Tried again after a pause: a second post of the same update.
  const std::vector<httplib::Request> posts = receiver.await(2);
  // At least two, not exactly two: a refused update is posted again, and a further try may land
  // before the copy is taken.
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[0].body, posts[1].body);
  ASSERT_TRUE(eventually([&] { return !server->Webhook().LastErrorMessage.empty(); }));
  EXPECT_EQ(server->Webhook().LastErrorMessage, "Wrong response from the webhook: 501 Not Implemented");
  EXPECT_EQ(call(*server, kDeliveryToken, "getWebhookInfo", {}).text("/result/last_error_message"),
            "Wrong response from the webhook: 501 Not Implemented");
  // Two or more failed posts neither drop the update nor queue it twice.
  EXPECT_EQ(server->PendingUpdateIDs(), std::vector<std::int64_t>{1});

  // Removed, the webhook gets nothing more, and polling finds the update.
  ASSERT_EQ(call(*server, kDeliveryToken, "deleteWebhook", {}).status, 200);
  EXPECT_EQ(call(*server, kDeliveryToken, "getUpdates", {}).at("/result/0/update_id"), "1");
}

// want_kept is the token the service holds after the call; it is empty both when the call was
// refused and when no token was asked for.
struct SecretCase {
  const char* name;
  std::string secret;
  int want_status;
  std::string want_body;
  std::string want_kept;
};

TEST(StandinDelivery, TakesSecretTokensOfTheServicesAlphabet) {
  auto server = testing::startServer(kDeliveryToken);
  ASSERT_TRUE(server);
  const std::string set = R"({"ok":true,"result":true,"description":"Webhook was set"})";
  const std::string longest(256, 'a');
  // The lengths sit on both sides of the limit, 256 taken and 257 refused. The last secret is one
  // letter in UTF-8, two bytes that both lie outside ASCII.
  const SecretCase cases[] = {
      {"letters, digits, _ and -", "aZ09_-", 200, set, "aZ09_-"},
      {"256 characters", longest, 200, set, longest},
      {"empty means none", "", 200, set, ""},
      {"257 characters", std::string(257, 'a'), 400, refusal(400, "Bad Request: secret token is too long"), ""},
      {"a space", "a b", 400, refusal(400, "Bad Request: secret token contains unallowed characters"), ""},
      {"a dot", "a.b", 400, refusal(400, "Bad Request: secret token contains unallowed characters"), ""},
      {"a non-ASCII letter", "\xC3\xA9", 400, refusal(400, "Bad Request: secret token contains unallowed characters"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no webhook, so a token found afterwards can only come from that case's
    // own call.
    ASSERT_EQ(call(*server, kDeliveryToken, "deleteWebhook", {}).status, 200);
    // A host that is not loopback: registered, never connected to.
    const testing::Reply r =
        call(*server, kDeliveryToken, "setWebhook", {{"url", "https://example.com/hook"}, {"secret_token", c.secret}});
    EXPECT_EQ(r.status, c.want_status);
    EXPECT_EQ(r.body, c.want_body);
    EXPECT_EQ(server->Webhook().SecretToken, c.want_kept);
  }
}

TEST(StandinDelivery, TakesLoopbackURLsOfAnySchemeAndPort) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/x", true},      {"https://127.9.8.7:65535/", true}, {"http://localhost:8080", true},
      {"http://LOCALHOST:8080/a?b", true}, {"http://[::1]:99/", true},         {"https://example.com/", false},
      {"http://128.0.0.1:8080/", false},   {"http://127.0.0.1:0/", false},     {"http://127.0.0.1:70000/", false},
      {"http://user@127.0.0.1:8/", false}, {"http://127.1:8/", false},         {"ftp://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(detail::loopbackTarget(c.url).has_value(), c.loopback);
  }
  const std::optional<detail::WebhookTarget> t = detail::loopbackTarget("https://localhost:8443?a=1#frag");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->https);
  EXPECT_EQ(t->host, "localhost");
  EXPECT_EQ(t->port, 8443);
  // With no path in the URL a "/" is put before the query, and the fragment is dropped:
  // "?a=1#frag" becomes "/?a=1".
  EXPECT_EQ(t->target, "/?a=1");

  auto server = testing::startServer(kDeliveryToken);
  ASSERT_TRUE(server);
  // A loopback host is excused from the HTTPS rule and from the list of allowed ports; the next
  // call differs in its host and is refused.
  EXPECT_EQ(call(*server, kDeliveryToken, "setWebhook", {{"url", "http://127.0.0.1:1/x"}}).status, 200);
  EXPECT_EQ(call(*server, kDeliveryToken, "setWebhook", {{"url", "http://example.com:1/x"}}).body,
            refusal(400, "Bad Request: bad webhook: An HTTPS URL must be provided for webhook"));
}

TEST(StandinAsTestServer, PushesTextsAndKeepsTheChatsMessages) {
  auto server = testing::startServer(kDeliveryToken);
  ASSERT_TRUE(server);
  const std::int64_t chat = server->Options().ChatID;
  // The chat may hold messages from the start, so later counts and indexes are taken relative to
  // this number.
  const std::size_t seeded = server->Messages().size();

  const std::int64_t id = server->PushText("hello \"bot\"");
  ASSERT_GT(id, 0);
  const testing::Reply polled = call(*server, kDeliveryToken, "getUpdates", {});
  EXPECT_EQ(polled.at("/result/0/update_id"), std::to_string(id));
  // text() gives the string as it stands in the JSON, escapes included, whereas the stored message
  // checked below has the plain quotes.
  EXPECT_EQ(polled.text("/result/0/message/text"), "hello \\\"bot\\\"");
  EXPECT_EQ(polled.at("/result/0/message/chat/id"), std::to_string(chat));
  EXPECT_EQ(polled.at("/result/0/message/from/is_bot"), "false");
  const std::string user_message = polled.at("/result/0/message/message_id");

  ASSERT_EQ(call(*server, kDeliveryToken, "sendMessage",
                 {{"chat_id", std::to_string(chat)}, {"text", "echo"}, {"reply_to_message_id", user_message}})
                .status,
            200);
  const std::vector<SentMessage> messages = server->Messages();
  // One message from PushText and one from sendMessage. The check also makes messages[seeded], the
  // user's message, a valid index.
  ASSERT_EQ(messages.size(), seeded + 2);
  const SentMessage& from_user = messages[seeded];
  EXPECT_EQ(from_user.ChatID, chat);
  EXPECT_EQ(std::to_string(from_user.MessageID), user_message);
  EXPECT_FALSE(from_user.FromBot);
  EXPECT_EQ(from_user.Kind, "text");
  EXPECT_EQ(from_user.Text, "hello \"bot\"");
  const SentMessage& reply = messages.back();
  EXPECT_TRUE(reply.FromBot);
  EXPECT_EQ(reply.Text, "echo");
  EXPECT_EQ(std::to_string(reply.ReplyToMessageID), user_message);
  EXPECT_FALSE(reply.Edited);
  EXPECT_EQ(server->Messages(chat).size(), messages.size());
  // The filter goes by chat id, and an id without messages gives an empty list.
  EXPECT_TRUE(server->Messages(chat + 1).empty());

  EXPECT_EQ(server->PushText(""), -1);
  // The byte 0xFF cannot occur in UTF-8, so this text is refused with -1 just like the empty one.
  EXPECT_EQ(server->PushText("\xFF"), -1);
  EXPECT_EQ(server->Messages().size(), messages.size());  // nothing stored for a refused push
}

}  // namespace
}  // namespace larkwire::standin
