// The webhook receiver against the stand-in over real loopback sockets: updates the service
// pushes arrive in order through the queue; what cannot be trusted or decoded is refused.
#include "larkwire/webhook.hpp"

#include <httplib.h>

#include <filesystem>

#include "larkwire/helpers.hpp"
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

TEST_F(Webhook, RetriesWhatTheReceiverCouldNotTakeAndKeepsTheOrder) {
  // One place in the queue and no wait for room: every update after the first is refused
  // with 503 until the test takes the one waiting.
  auto hook = receiver({.Buffer = 1, .QueueWait = 0ms});
  ASSERT_TRUE(hook);
  setWebhook(NewWebhook(hook->URL()));
  for (const char* text : {"one", "two", "three"}) ASSERT_GT(server_->PushText(text), 0);
  // "one" waits in the queue, untaken, so "two" is refused until the test takes it.
  EXPECT_TRUE(testing::eventually([&] { return !server_->Webhook().LastErrorMessage.empty(); }, kPatience));
  EXPECT_EQ(server_->Webhook().LastErrorMessage, "Wrong response from the webhook: 503");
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
