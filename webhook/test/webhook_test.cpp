// The webhook receiver against the stand-in over real loopback sockets: updates the service
// pushes arrive in order through the queue; what cannot be trusted or decoded is refused.
#include "larkwire/webhook.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "larkwire/helpers.hpp"
#include "larkwire/updates_feed.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::HasError;
using namespace std::chrono_literals;

constexpr char kSecret[] = "s3cret_Token-of-the-test";
constexpr auto kPatience = 20s;  // only a failing test waits this long

// A fresh stand-in and a bot on it for every test, so no webhook outlives its test.
class Webhook : public ::testing::Test {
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

  std::unique_ptr<WebhookServer> receiver(WebhookServerOptions options) {
    auto [hook, err] = WebhookServer::Start(std::move(options));
    EXPECT_FALSE(err) << err;
    return std::move(hook);
  }

  void setWebhook(WebhookConfig config) {
    auto [env, err] = bot_->SetWebhook(std::move(config));
    ASSERT_FALSE(err) << err;
    ASSERT_TRUE(env.Ok);
  }

  // The texts of the next n updates, in the order they arrived.
  static std::vector<std::string> receiveTexts(const WebhookServer& hook, std::size_t n) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<Update> u = hook.Updates().ReceiveFor(kPatience);
      if (!u) break;
      texts.push_back(u->Message ? u->Message->Text : "<no message>");
    }
    return texts;
  }

  std::string token_;
  std::unique_ptr<standin::Server> server_;
  std::shared_ptr<BotAPI> bot_;
};

TEST_F(Webhook, ReceivesPushedUpdatesInOrderWithTheSecret) {
  auto hook = receiver({.Path = "/hook/" + token_, .SecretToken = kSecret});
  ASSERT_TRUE(hook);
  auto config = NewWebhook(hook->URL());
  config.SecretToken = kSecret;
  setWebhook(config);
  EXPECT_EQ(server_->Webhook().SecretToken, kSecret);

  std::vector<std::string> pushed;
  for (int i = 0; i < 5; ++i) {
    pushed.push_back("message " + std::to_string(i));
    ASSERT_GT(server_->PushText(pushed.back()), 0);
  }
  EXPECT_EQ(receiveTexts(*hook, pushed.size()), pushed);
  EXPECT_EQ(server_->Webhook().LastErrorMessage, "");

  auto [updates, err] = bot_->GetUpdates(NewUpdate(0));
  EXPECT_THAT(err, HasError("Conflict"));  // polling is refused while the webhook is set
  EXPECT_EQ(err.status(), 409);
}

// An update of a kind this version does not model reaches the program with its id and its text.
TEST_F(Webhook, DeliversAnUpdateOfAnUnknownKindWithItsText) {
  auto hook = receiver({.Path = "/hook/" + token_});
  ASSERT_TRUE(hook);
  setWebhook(NewWebhook(hook->URL()));
  const std::int64_t id = server_->PushUpdate(R"({"story_reaction":{"story":{"id":17},"date":1767180061}})");
  ASSERT_GT(id, 0);
  ASSERT_GT(server_->PushText("after it"), 0);
  std::optional<Update> u = hook->Updates().ReceiveFor(kPatience);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->UpdateID, id);
  EXPECT_EQ(u->Message, nullptr);
  EXPECT_THAT(u->UnknownJSON, ::testing::HasSubstr(R"("story_reaction":{"story":{"id":17},"date":1767180061})"));
  EXPECT_THAT(u->UnknownJSON, ::testing::HasSubstr(R"("update_id":)" + std::to_string(id)));
  EXPECT_EQ(receiveTexts(*hook, 1), std::vector<std::string>{"after it"});
}

TEST_F(Webhook, RetriesWhatTheReceiverCouldNotTakeAndKeepsTheOrder) {
  // One place in the queue and no wait for room: every update after the first is refused
  // with 503 until the test takes the one waiting.
  auto hook = receiver({.Buffer = 1, .QueueWait = 0ms});
  ASSERT_TRUE(hook);
  setWebhook(NewWebhook(hook->URL()));
  for (const char* text : {"one", "two", "three"}) ASSERT_GT(server_->PushText(text), 0);
  // "one" waits in the queue, untaken, so "two" is refused until the test takes it.
  EXPECT_TRUE(testing::eventually([&] { return !server_->Webhook().LastErrorMessage.empty(); }, kPatience));
  EXPECT_EQ(server_->Webhook().LastErrorMessage, "Wrong response from the webhook: 503 Service Unavailable");
  EXPECT_EQ(hook->Updates().Size(), 1u);
  EXPECT_EQ(receiveTexts(*hook, 3), (std::vector<std::string>{"one", "two", "three"}));
}

// A fresh self-signed certificate for 127.0.0.1 and its key, removed with the object.
struct GeneratedCert : testing::CertFiles {
  GeneratedCert() : CertFiles(testing::TestCert({})) {}
};

TEST_F(Webhook, ServesHTTPSWithTheCertificateTheWebhookUploaded) {
  GeneratedCert tls;
  auto hook = receiver({.Path = "/tls", .CertFile = tls.cert(), .KeyFile = tls.key()});
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->URL(), "https://127.0.0.1:" + std::to_string(hook->Port()) + "/tls");
  setWebhook(NewWebhookWithCert(hook->URL(), FilePath{tls.cert()}));
  ASSERT_TRUE(server_->Webhook().HasCertificate);
  ASSERT_GT(server_->PushText("over TLS"), 0);
  EXPECT_EQ(receiveTexts(*hook, 1), std::vector<std::string>{"over TLS"});
}

TEST_F(Webhook, ReachesAnHTTPSReceiverOnlyWhenTheServiceTrustsIt) {
  GeneratedCert tls;
  auto hook = receiver({.CertFile = tls.cert(), .KeyFile = tls.key()});
  ASSERT_TRUE(hook);
  // No certificate uploaded, no CA given: the receiver's certificate is not trusted.
  setWebhook(NewWebhook(hook->URL()));
  ASSERT_GT(server_->PushText("untrusted"), 0);
  EXPECT_TRUE(testing::eventually([&] { return !server_->Webhook().LastErrorMessage.empty(); }, kPatience));
  EXPECT_EQ(server_->Webhook().LastErrorMessage, "Connection failed: SSLServerVerification");
  EXPECT_EQ(hook->Updates().Size(), 0u);

  // A service told to trust the certificate delivers.
  auto [trusting, err] = standin::Server::Start({.Token = token_, .WebhookCAFile = tls.cert()});
  ASSERT_FALSE(err) << err;
  auto client = std::make_shared<HttpClient>(HttpOptions{.BaseURL = trusting->BaseURL(), .CAFile = trusting->CAFile()});
  auto [bot, bot_err] = NewBotAPIWithClient(token_, client);
  ASSERT_FALSE(bot_err) << bot_err;
  ASSERT_FALSE(bot->SetWebhook(NewWebhook(hook->URL())).error);
  ASSERT_GT(trusting->PushText("trusted"), 0);
  EXPECT_EQ(receiveTexts(*hook, 1), std::vector<std::string>{"trusted"});
}

struct PostCase {
  const char* name;
  std::string path;
  std::optional<std::string> secret;
  std::string body;
  bool compress;
  int want_status;
  const char* type = "application/json";
};

TEST_F(Webhook, RefusesWhatItCannotTrustOrDecode) {
  constexpr std::size_t kLimit = 1024;
  auto hook = receiver({.Path = "/in", .SecretToken = kSecret, .MaxBodyBytes = kLimit});
  ASSERT_TRUE(hook);
  const std::string update = R"({"update_id":7,"message":{"message_id":1,"date":1,"chat":{"id":5},"text":"hi"}})";
  // Spaces are valid JSON padding, and they compress to almost nothing.
  const std::string padded = R"({"update_id":8)" + std::string(kLimit, ' ') + "}";
  const std::string secret = kSecret;
  const PostCase cases[] = {
      {"no secret", "/in", std::nullopt, update, false, 403},
      {"a wrong secret of the same length", "/in", std::string(secret.size(), 'x'), update, false, 403},
      {"the secret and more", "/in", secret + "x", update, false, 403},
      {"a prefix of the secret", "/in", secret.substr(0, 4), update, false, 403},
      {"an empty secret", "/in", "", update, false, 403},
      {"another path without the secret", "/out", std::nullopt, update, false, 403},
      {"another path", "/out", secret, update, false, 404},
      {"not JSON", "/in", secret, "update_id=7", false, 400},
      {"not an object", "/in", secret, "[" + update + "]", false, 400},
      {"two values", "/in", secret, update + "," + update, false, 400},
      {"no update id", "/in", secret, R"({"message":{"message_id":1}})", false, 400},
      {"an update id that is text", "/in", secret, R"({"update_id":"7"})", false, 400},
      {"a body over the limit", "/in", secret, padded, false, 413},
      {"a compressed body over the limit once inflated", "/in", secret, padded, true, 413},
      {"a form", "/in", secret, "update_id=7", false, 400, "application/x-www-form-urlencoded"},
      {"a multipart body", "/in", secret,
       "--b\r\nContent-Disposition: form-data; name=\"u\"\r\n\r\n{\"update_id\":9}\r\n--b--\r\n", false, 400,
       "multipart/form-data; boundary=b"},
      {"an update", "/in", secret, update, false, 200},
  };
  testing::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Client client("127.0.0.1", hook->Port());
    client.set_compress(c.compress);
    httplib::Headers headers;
    if (c.secret) headers.emplace("X-Telegram-Bot-Api-Secret-Token", *c.secret);
    httplib::Result r = client.Post(c.path.c_str(), headers, c.body, c.type);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.want_status);
  }
  ASSERT_EQ(hook->Updates().Size(), 1u);  // the last case alone
  std::optional<Update> got = hook->Updates().TryReceive();
  ASSERT_TRUE(got && got->Message);
  EXPECT_EQ(got->UpdateID, 7);
  EXPECT_EQ(got->Message->Text, "hi");
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& l) { return l.ends_with(" webhook: refused a body that is not an update\n"); }),
            7);
  for (const auto& l : lines) EXPECT_EQ(l.find(kSecret), std::string::npos) << l;
}

// An update whose records would take far more memory than its body (a list of
// empty photo sizes) is answered 413 and not queued, with the reason logged.
TEST_F(Webhook, RefusesAnUpdateWhoseRecordsWouldTakeTooMuchMemory) {
  auto hook = receiver({.Path = "/in", .SecretToken = kSecret, .MaxBodyBytes = std::size_t{4} << 20});
  ASSERT_TRUE(hook);
  std::string photos = "{}";
  for (int i = 1; i < (1 << 19); ++i) photos += ",{}";
  const std::string body =
      R"({"update_id":7,"message":{"message_id":1,"date":1,"chat":{"id":5,"type":"private"},"photo":[)" + photos +
      "]}}";
  testing::LogCapture log;
  httplib::Client client("127.0.0.1", hook->Port());
  httplib::Headers headers{{"X-Telegram-Bot-Api-Secret-Token", kSecret}};
  httplib::Result r = client.Post("/in", headers, body, "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(hook->Updates().Size(), 0u);
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find(" webhook: refused an update: json: the records of this ") !=
                                       std::string::npos &&
                                   l.ends_with(
                                       "(decoded records may take 8 times the bytes of their text and 1 MiB "
                                       "besides)\n");
                          }),
            1);
}

TEST_F(Webhook, StopEndsTheQueueOnceDrained) {
  auto hook = receiver({});
  ASSERT_TRUE(hook);
  httplib::Client client("127.0.0.1", hook->Port());
  ASSERT_EQ(client.Post("/", R"({"update_id":3})", "application/json")->status, 200);
  hook->Stop();
  hook->Stop();  // again: nothing happens
  EXPECT_EQ(hook->Updates().Receive()->UpdateID, 3);
  EXPECT_FALSE(hook->Updates().Receive());
  EXPECT_FALSE(client.Post("/", R"({"update_id":4})", "application/json"));
}

// A connection to the receiver over a raw socket, from source address 127.0.0.<host>, so the
// bytes on the wire are exactly the case's and no client library decides anything.
class RawClient {
 public:
  explicit RawClient(int port, int host = 1) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(host));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ADD_FAILURE() << "cannot connect from 127.0.0." << host;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends all of bytes; a receiver that closed meanwhile is no failure of the sender.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what arrives until the receiver closes the connection (true) or wait has passed.
  bool closedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        return true;  // an orderly close, or a reset
      }
      received_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The statuses of the answers received so far, in order.
  std::vector<int> statuses() const {
    static const std::regex kStatusLine("HTTP/1\\.1 (\\d{3}) ");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(received_.begin(), received_.end(), kStatusLine); it != std::sregex_iterator();
         ++it) {
      out.push_back(std::stoi((*it)[1]));
    }
    return out;
  }

  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

constexpr char kUpdate[] = R"({"update_id":7,"message":{"message_id":1,"date":1,"chat":{"id":5},"text":"hi"}})";

// A POST of body to /in with the secret, extra header lines and its Content-Length.
std::string post(std::string_view body, std::string_view headers = "") {
  return "POST /in HTTP/1.1\r\nHost: hook\r\nContent-Type: application/json\r\n"
         "X-Telegram-Bot-Api-Secret-Token: " +
         std::string(kSecret) + "\r\n" + std::string(headers) + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}
// The same post, after which the receiver closes.
std::string lastPost(std::string_view body = kUpdate) { return post(body, "Connection: close\r\n"); }
// A head for /in with the secret and the given framing lines, ending in the blank line.
std::string head(std::string_view lines) {
  return "POST /in HTTP/1.1\r\nHost: hook\r\nX-Telegram-Bot-Api-Secret-Token: " + std::string(kSecret) + "\r\n" +
         std::string(lines) + "\r\n";
}
std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

struct WireCase {
  const char* name;
  std::string bytes;
  std::vector<int> want_statuses;
  std::size_t want_queued;
};

// Every case ends with the receiver closing the connection: after a refusal that leaves a body
// (or a head) unread, or after a request that asked for it. A post hidden behind a refusal must
// never be read as a request.
TEST(WebhookWire, AnswersEachRequestAsItsFramingDeserves) {
  constexpr std::size_t kLimit = 1024;
  auto [hook, err] = WebhookServer::Start({.Path = "/in", .SecretToken = kSecret, .MaxBodyBytes = kLimit});
  ASSERT_FALSE(err) << err;
  const std::string hidden = lastPost();
  const auto hex = [](std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return std::string(buf);
  };
  const std::string rest = std::string(kUpdate).substr(16);
  const WireCase cases[] = {
      {"a valid post", lastPost(), {200}, 1},
      {"ten posts in one write, answered in order", repeated(post(kUpdate), 9) + lastPost(), std::vector<int>(10, 200),
       10},
      {"a chunked post",
       head("Transfer-Encoding: chunked\r\nConnection: close\r\n") + "10\r\n" + std::string(kUpdate).substr(0, 16) +
           "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n",
       {200},
       1},
      {"Expect: 100-continue", post(kUpdate, "Expect: 100-continue\r\nConnection: close\r\n"), {100, 200}, 1},
      {"HTTP/1.0 without keep-alive",
       "POST /in HTTP/1.0\r\nX-Telegram-Bot-Api-Secret-Token: " + std::string(kSecret) +
           "\r\nContent-Length: " + std::to_string(sizeof kUpdate - 1) + "\r\n\r\n" + kUpdate,
       {200},
       1},
      {"HTTP/1.0 with keep-alive, then a post",
       "POST /in HTTP/1.0\r\nConnection: keep-alive\r\nX-Telegram-Bot-Api-Secret-Token: " + std::string(kSecret) +
           "\r\nContent-Length: " + std::to_string(sizeof kUpdate - 1) + "\r\n\r\n" + kUpdate + lastPost(),
       {200, 200},
       2},
      {"a body that is not an update keeps the connection in step", post("update_id=7") + lastPost(), {400, 200}, 1},
      {"more head bytes than the cap",
       head(repeated("X-Pad: " + std::string(1000, 'a') + "\r\n", 20)) + hidden,
       {431},
       0},
      {"more head lines than the cap", head(repeated("X-A: b\r\n", 200)) + hidden, {431}, 0},
      {"an announced length over the limit, no body sent", head("Content-Length: 10000000000\r\n"), {413}, 0},
      {"a chunked body over the limit, a post behind the cut",
       head("Transfer-Encoding: chunked\r\n") + hex(2 * kLimit) + "\r\n" + std::string(2 * kLimit, ' ') +
           "\r\n0\r\n\r\n" + hidden,
       {413},
       0},
      {"Content-Length and Transfer-Encoding",
       head("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" + hidden,
       {400},
       0},
      {"Transfer-Encoding and Content-Length",
       head("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n" + hidden,
       {400},
       0},
      {"two different Content-Lengths", head("Content-Length: 0\r\nContent-Length: 58\r\n") + hidden, {400}, 0},
      {"the same Content-Length twice", head("Content-Length: 0\r\nContent-Length: 0\r\n") + hidden, {400}, 0},
      {"a list of Content-Lengths", head("Content-Length: 0, 0\r\n") + hidden, {400}, 0},
      {"Content-Length: +58", head("Content-Length: +58\r\n") + hidden, {400}, 0},
      {"Content-Length: -1", head("Content-Length: -1\r\n") + hidden, {400}, 0},
      {"Transfer-Encoding: xchunked", head("Transfer-Encoding: xchunked\r\n") + hidden, {400}, 0},
      {"Transfer-Encoding: gzip, chunked",
       head("Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n" + hidden,
       {400},
       0},
      {"a malformed chunk size", head("Transfer-Encoding: chunked\r\n") + "zz\r\n" + hidden, {400}, 0},
      {"a request line that is not HTTP", "HELLO\r\n\r\n" + hidden, {400}, 0},
      {"an unknown Content-Encoding", post(hidden, "Content-Encoding: zstd\r\n"), {415}, 0},
      {"two Content-Encodings", post(hidden, "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\n"), {415}, 0},
      {"no secret, a post as the body",
       "POST /in HTTP/1.1\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
       {403},
       0},
      {"the secret twice, the wrong one first",
       "POST /in HTTP/1.1\r\nX-Telegram-Bot-Api-Secret-Token: wrong\r\n" + hidden.substr(hidden.find("\r\n") + 2),
       {403},
       0},
      {"the secret twice, the right one first", post(kUpdate, "X-Telegram-Bot-Api-Secret-Token: wrong\r\n"), {403}, 0},
      {"another path", "POST /out" + hidden.substr(std::string_view("POST /in").size()), {404}, 0},
      {"a GET with a body",
       "GET /in HTTP/1.1\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
       {405},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(hook->Port());
    client.send(c.bytes);
    EXPECT_TRUE(client.closedWithin(kPatience)) << client.received();
    EXPECT_EQ(client.statuses(), c.want_statuses) << client.received();
    std::size_t queued = 0;
    while (hook->Updates().TryReceive()) {
      ++queued;
    }
    EXPECT_EQ(queued, c.want_queued);
  }
}

struct SlowCase {
  const char* name;
  std::string start;  // sent at once
  std::string drip;   // then sent again and again, a little at a time
};

// A client that keeps sending a little never holds a connection past the head's or the body's
// deadline, and a post on another connection is served meanwhile.
TEST(WebhookWire, ClosesATricklingRequestAtItsDeadline) {
  auto [hook, err] = WebhookServer::Start({.SecretToken = kSecret, .HeadTimeout = 300ms, .BodyTimeout = 300ms});
  ASSERT_FALSE(err) << err;
  const SlowCase cases[] = {
      {"a head a line at a time", "POST / HTTP/1.1\r\n", "X-A: b\r\n"},
      {"a body a byte at a time",
       "POST / HTTP/1.1\r\nX-Telegram-Bot-Api-Secret-Token: " + std::string(kSecret) +
           "\r\nContent-Length: 100000\r\n\r\n",
       " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient slow(hook->Port());
    slow.send(c.start);
    bool closed = false;
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!closed && std::chrono::steady_clock::now() < give_up) {
      slow.send(c.drip);
      closed = slow.closedWithin(20ms);  // the pace of the drip, well inside ReadTimeout
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(slow.statuses(), std::vector<int>{});
  }
  RawClient client(hook->Port());
  client.send("POST / HTTP/1.1\r\nX-Telegram-Bot-Api-Secret-Token: " + std::string(kSecret) +
              "\r\nConnection: close\r\nContent-Length: " + std::to_string(sizeof kUpdate - 1) + "\r\n\r\n" + kUpdate);
  EXPECT_TRUE(client.closedWithin(kPatience));
  EXPECT_EQ(client.statuses(), std::vector<int>{200});
}

TEST(WebhookWire, CapsConnectionsOverallAndPerPeer) {
  auto [hook, err] = WebhookServer::Start({.MaxConnections = 3, .MaxConnectionsPerPeer = 2});
  ASSERT_FALSE(err) << err;
  RawClient first(hook->Port(), 1);
  RawClient second(hook->Port(), 1);
  RawClient third_from_peer(hook->Port(), 1);
  EXPECT_TRUE(third_from_peer.closedWithin(kPatience));  // closed before it sent a byte
  RawClient other_peer(hook->Port(), 2);
  RawClient over_all(hook->Port(), 3);
  EXPECT_TRUE(over_all.closedWithin(kPatience));
  // The connections within the caps are served.
  for (RawClient* c : {&first, &other_peer}) {
    c->send("POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 15\r\n\r\n{\"update_id\":1}");
    EXPECT_TRUE(c->closedWithin(kPatience));
    EXPECT_EQ(c->statuses(), std::vector<int>{200});
  }
  EXPECT_EQ(hook->Updates().Size(), 2u);
}

// A post that waited for room in vain answers 503 and is never queued after that.
TEST(WebhookWire, RefusesAPostThatFoundNoRoomAndNeverQueuesItLater) {
  auto [hook, err] = WebhookServer::Start({.Buffer = 1, .QueueWait = 50ms});
  ASSERT_FALSE(err) << err;
  RawClient client(hook->Port());
  const std::string body = R"({"update_id":1})";
  const std::string post_one = "POST / HTTP/1.1\r\nContent-Length: 15\r\n\r\n" + body;
  client.send(post_one + "POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 15\r\n\r\n" + R"({"update_id":2})");
  EXPECT_TRUE(client.closedWithin(kPatience));
  EXPECT_EQ(client.statuses(), (std::vector<int>{200, 503}));
  EXPECT_EQ(hook->Updates().TryReceive()->UpdateID, 1);
  EXPECT_FALSE(hook->Updates().TryReceive());
}

// Stop returns whatever the peers do, with deadlines far away: every connection is closed, a
// post waiting for room is refused (or dropped unanswered), and only what was queued stays.
TEST(WebhookWire, StopClosesEveryConnectionWhateverThePeersDo) {
  auto [hook, err] = WebhookServer::Start({.Buffer = 1, .QueueWait = std::chrono::minutes{10}});
  ASSERT_FALSE(err) << err;
  RawClient filler(hook->Port());
  filler.send("POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 15\r\n\r\n{\"update_id\":1}");
  ASSERT_TRUE(filler.closedWithin(kPatience));
  RawClient idle(hook->Port());
  RawClient half_head(hook->Port());
  half_head.send("POST / HTTP/1.1\r\nX-A: b\r\n");
  RawClient half_body(hook->Port());
  half_body.send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
  RawClient waiting(hook->Port());
  waiting.send("POST / HTTP/1.1\r\nContent-Length: 15\r\n\r\n{\"update_id\":2}");
  hook->Stop();
  for (RawClient* c : {&idle, &half_head, &half_body, &waiting}) {
    EXPECT_TRUE(c->closedWithin(kPatience));
  }
  EXPECT_THAT(waiting.statuses(), ::testing::AnyOf(std::vector<int>{}, std::vector<int>{503}));
  EXPECT_EQ(hook->Updates().Receive()->UpdateID, 1);
  EXPECT_FALSE(hook->Updates().Receive());
}

struct DecodeCase {
  const char* name;
  std::string_view body;
  std::optional<std::int64_t> want_id;
};

// The body is read in place with a getUpdates answer's rules: a member of the wrong kind is
// no failure, but the body must be one object whose last "update_id" is an integer.
TEST(DecodeWebhookUpdate, KeepsWhatGetUpdatesKeepsAndRefusesTheRest) {
  const DecodeCase cases[] = {
      {"an update", kUpdate, 7},
      {"a member of the wrong kind", R"({"update_id":8,"message":5})", 8},
      {"padding around it", " \n{\"update_id\":9}\t ", 9},
      {"the id given twice, an integer last", R"({"update_id":"x","update_id":10})", 10},
      {"the id given twice, text last", R"({"update_id":10,"update_id":"x"})", std::nullopt},
      {"a fractional id", R"({"update_id":7.5})", std::nullopt},
      {"trailing bytes", R"({"update_id":7} x)", std::nullopt},
      {"cut short", R"({"update_id":7)", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Update> got = DecodeWebhookUpdate(c.body);
    ASSERT_EQ(got.has_value(), c.want_id.has_value());
    if (got) {
      EXPECT_EQ(got->UpdateID, *c.want_id);
    }
  }
  EXPECT_EQ(DecodeWebhookUpdate(R"({"update_id":8,"message":5})")->Message, nullptr);
}

struct OptionCase {
  const char* name;
  WebhookServerOptions options;
  const char* want;
};

TEST(WebhookServerOptions, AreCheckedBeforeAnythingListens) {
  const OptionCase cases[] = {
      {"no host", {.Host = ""}, "webhook: the host must be an IP address or a host name"},
      {"a host with a slash", {.Host = "a/b"}, "webhook: the host must be an IP address or a host name"},
      {"a negative port", {.Port = -1}, "webhook: the port must be 0..65535"},
      {"a port too high", {.Port = 65536}, "webhook: the port must be 0..65535"},
      {"a relative path",
       {.Path = "hook"},
       "webhook: the path must start with \"/\" and hold only letters, digits and /_-.~:"},
      {"a path with a query",
       {.Path = "/hook?x=1"},
       "webhook: the path must start with \"/\" and hold only letters, digits and /_-.~:"},
      {"a path with a line break",
       {.Path = "/ho\r\nok"},
       "webhook: the path must start with \"/\" and hold only letters, digits and /_-.~:"},
      {"a secret with a space",
       {.SecretToken = "a b"},
       "webhook: the secret token must be 1 to 256 of A-Z a-z 0-9 _ -"},
      {"a secret too long",
       {.SecretToken = std::string(257, 'a')},
       "webhook: the secret token must be 1 to 256 of A-Z a-z 0-9 _ -"},
      {"a certificate without its key", {.CertFile = "cert.pem"}, "webhook: CertFile and KeyFile go together"},
      {"no room for a body", {.MaxBodyBytes = 0}, "webhook: MaxBodyBytes must be above 0"},
      {"no read timeout", {.ReadTimeout = 0s}, "webhook: ReadTimeout must be above 0"},
      {"files that are not there",
       {.CertFile = "/nonexistent/cert.pem", .KeyFile = "/nonexistent/key.pem"},
       "webhook: cannot load CertFile and KeyFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [hook, err] = WebhookServer::Start(c.options);
    EXPECT_FALSE(hook);
    EXPECT_THAT(err, HasError(c.want));
  }
}

}  // namespace
}  // namespace larkwire
