// Webhook registration over real loopback HTTP: the roads of setWebhook, deleteWebhook and
// getWebhookInfo, certificate uploads, and getUpdates refused while a webhook is set.
#include <gtest/gtest.h>

#include <future>

#include "client.hpp"

namespace larkwire::standin {
namespace {

using testing::call;
using testing::Field;
using testing::FilePart;
using testing::refusal;

constexpr char kWebhookToken[] = "123456789:webhook-test-made-up-secret-0123456";
// An HTTPS URL with a plain host name and no port, so it passes the URL checks and each test can
// vary something else.
constexpr char kHookURL[] = "https://example.com/larkwire-test/123456789:webhook-test-made-up-secret-0123456";
// The refusal a getUpdates meets when the webhook was set before it came; a poll already waiting
// at that moment gets another text, checked in the last test.
constexpr char kWebhookActive[] =
    R"({"ok":false,"error_code":409,"description":"Conflict: can't use getUpdates method while webhook is active; )"
    R"(use deleteWebhook to delete the webhook first"})";

// The body of a successful answer. The description goes in unescaped, so it must hold no quotes or
// backslashes.
std::string done(std::string_view description) {
  return R"({"ok":true,"result":true,"description":")" + std::string(description) + R"("})";
}

// One request and its full expected answer; the body is compared as a whole, so key order and
// spacing count.
struct Step {
  const char* name;
  const char* method;
  std::vector<Field> fields;
  int want_status;
  std::string want_body;
};

TEST(StandinWebhook, SetsChecksAndRemovesTheWebhook) {
  auto server = testing::startServer(kWebhookToken);
  ASSERT_TRUE(server);
  const std::string no_updates = R"({"ok":true,"result":[]})";
  // The steps share one server and build on each other, so their order matters. The refused URLs
  // come first, and the getUpdates after them shows that none was registered. Setting kHookURL
  // twice then gives "was set" and "is already set", and removing it twice gives "was deleted" and
  // "is already deleted".
  const Step steps[] = {
      {"removal with nothing set", "setWebhook", {}, 200, done("Webhook is already deleted")},
      {"an empty url removes too", "setWebhook", {{"url", ""}}, 200, done("Webhook is already deleted")},
      {"plain http",
       "setWebhook",
       {{"url", "http://example.com/hook"}},
       400,
       refusal(400, "Bad Request: bad webhook: An HTTPS URL must be provided for webhook")},
      {"no scheme",
       "setWebhook",
       {{"url", "example.com/hook"}},
       400,
       refusal(400, "Bad Request: bad webhook: An HTTPS URL must be provided for webhook")},
      {"a space",
       "setWebhook",
       {{"url", "https://example.com/a b"}},
       400,
       refusal(400, "Bad Request: bad webhook: Wrong HTTP URL specified")},
      {"a bad host",
       "setWebhook",
       {{"url", "https://-bad-.example/hook"}},
       400,
       refusal(400, "Bad Request: bad webhook: Failed to resolve host: Name or service not known")},
      {"no host",
       "setWebhook",
       {{"url", "https:///hook"}},
       400,
       refusal(400, "Bad Request: bad webhook: Failed to resolve host: Name or service not known")},
      {"a port the service does not push to",
       "setWebhook",
       {{"url", "https://example.com:8080/hook"}},
       400,
       refusal(400, "Bad Request: bad webhook: Webhook can be set up only on ports 80, 88, 443 or 8443")},
      {"max_connections not a number",
       "setWebhook",
       {{"url", kHookURL}, {"max_connections", "4o"}},
       400,
       refusal(400, "Bad Request: max_connections must be a number")},
      {"a named certificate",
       "setWebhook",
       {{"url", kHookURL}, {"certificate", "tests/cert.pem"}},
       400,
       refusal(400, "Bad Request: bad webhook: Failed to set custom certificate file")},
      {"polling works while none is set", "getUpdates", {}, 200, no_updates},
      {"set", "setWebhook", {{"url", kHookURL}}, 200, done("Webhook was set")},
      {"the same again", "setWebhook", {{"url", kHookURL}}, 200, done("Webhook is already set")},
      {"polling is refused", "getUpdates", {{"timeout", "1"}}, 409, kWebhookActive},
      {"the info",
       "getWebhookInfo",
       {},
       200,
       R"({"ok":true,"result":{"url":")" + std::string(kHookURL) +
           R"(","has_custom_certificate":false,"pending_update_count":0,"max_connections":40}})"},
      {"another URL with its own limit",
       "setWebhook",
       {{"url", "https://[::1]:8443/hook?a=1"}, {"max_connections", "100"}},
       200,
       done("Webhook was set")},
      {"removal", "setWebhook", {}, 200, done("Webhook was deleted")},
      {"deleteWebhook with nothing set", "deleteWebhook", {}, 200, done("Webhook is already deleted")},
      {"the info without one",
       "getWebhookInfo",
       {},
       200,
       R"({"ok":true,"result":{"url":"","has_custom_certificate":false,"pending_update_count":0}})"},
      {"polling works again", "getUpdates", {}, 200, no_updates},
      {"set once more", "setWebhook", {{"url", kHookURL}}, 200, done("Webhook was set")},
      {"deleteWebhook", "deleteWebhook", {{"drop_pending_updates", "true"}}, 200, done("Webhook was deleted")},
  };
  for (const auto& s : steps) {
    // Names the step in a failure, since the steps run through the same two checks.
    SCOPED_TRACE(s.name);
    const testing::Reply r = call(*server, kWebhookToken, s.method, s.fields);
    EXPECT_EQ(r.status, s.want_status);
    EXPECT_EQ(r.body, s.want_body);
  }
  // The last step is a deleteWebhook, so nothing may be left registered.
  EXPECT_FALSE(server->Webhook().Set);
}

TEST(StandinWebhook, KeepsWhatTheRegistrationSent) {
  auto server = testing::startServer(kWebhookToken);
  ASSERT_TRUE(server);
  // A number out of range is adjusted rather than refused: -3 is answered with 200 and kept as 1.
  // Text that is no number, such as "4o" in the test above, is a 400.
  ASSERT_EQ(call(*server, kWebhookToken, "setWebhook", {{"url", kHookURL}, {"max_connections", "-3"}}).status, 200);
  WebhookInfo hook = server->Webhook();
  EXPECT_TRUE(hook.Set);
  EXPECT_EQ(hook.URL, kHookURL);
  EXPECT_EQ(hook.MaxConnections, 1);  // kept within 1..100, as the service does
  EXPECT_FALSE(hook.HasCertificate);

  const std::string pem = testing::sample("cert.pem");
  // The URL is the same as before, but the limit and the certificate are new, so the answer is
  // "was set" and not "is already set".
  const testing::Reply r = call(*server, kWebhookToken, "setWebhook", {{"url", kHookURL}, {"max_connections", "40"}},
                                {{"certificate", "tests/cert.pem", pem}});
  EXPECT_EQ(r.body, done("Webhook was set"));
  // hook is a copy taken earlier and does not follow the server, so it is read anew after the
  // second call.
  hook = server->Webhook();
  EXPECT_EQ(hook.MaxConnections, 40);
  EXPECT_TRUE(hook.HasCertificate);
  EXPECT_EQ(hook.Certificate, pem);
  // The upload's file name is kept whole, with its directory part.
  EXPECT_EQ(hook.CertificateFileName, "tests/cert.pem");
  EXPECT_EQ(call(*server, kWebhookToken, "getWebhookInfo", {}).at("/result/has_custom_certificate"), "true");
}

TEST(StandinWebhook, RefusesCertificatesThatAreNotPEM) {
  auto server = testing::startServer(kWebhookToken);
  ASSERT_TRUE(server);
  const std::string pem = testing::sample("cert.pem");
  // Four ways to fail: plain text, an empty file, a PEM file cut in half so that its end is
  // missing, and a JPEG image.
  for (const std::string& bytes :
       {std::string("not a certificate"), std::string(), pem.substr(0, pem.size() / 2), testing::sample("image.jpg")}) {
    // Twenty bytes are enough to tell the cases apart without printing a whole file; for the empty
    // one substr gives an empty string.
    SCOPED_TRACE(bytes.substr(0, 20));
    const testing::Reply r =
        call(*server, kWebhookToken, "setWebhook", {{"url", kHookURL}}, {{"certificate", "c.pem", bytes}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, refusal(400, "Bad Request: bad webhook: Failed to set custom certificate file"));
  }
  // Checked after all four uploads: the URL itself was valid, yet a refused certificate must keep
  // the whole registration from being made.
  EXPECT_FALSE(server->Webhook().Set);
}

TEST(StandinWebhook, SettingOneEndsAWaitingPoll) {
  auto server = testing::startServer(kWebhookToken);
  ASSERT_TRUE(server);
  // The poll blocks, so it needs its own thread. Without launch::async it could be put off until
  // poll.get(), and the wait for it below would run out.
  auto poll = std::async(std::launch::async, [&] {
    // The 50 seconds exceed the 20 that AwaitPolls allows, so the poll does not run out by itself
    // while the test waits for it to arrive.
    return call(*server, kWebhookToken, "getUpdates", {{"timeout", "50"}});
  });
  // The webhook may be set only once the poll has reached the server; a poll arriving later would
  // get the kWebhookActive answer instead of the one expected here.
  ASSERT_TRUE(server->AwaitPolls(1, std::chrono::seconds(20)));
  ASSERT_EQ(call(*server, kWebhookToken, "setWebhook", {{"url", kHookURL}}).status, 200);
  // Waits for the poll's thread to finish and takes its reply, which setWebhook should have
  // brought about long before the poll's own timeout.
  const testing::Reply r = poll.get();
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, refusal(409, "Conflict: terminated by setWebhook request"));
  // A poll made once the webhook is set meets the other conflict.
  const testing::Reply after = call(*server, kWebhookToken, "getUpdates", {});
  EXPECT_EQ(after.status, 409);
  EXPECT_EQ(after.body, kWebhookActive);
}

}  // namespace
}  // namespace larkwire::standin
