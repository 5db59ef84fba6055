// The stand-in is safe to run: loopback by default, a control endpoint that can be switched
// off, and download links that never reach outside the stored files.
#include <gtest/gtest.h>
#include <httplib.h>

#include "client.hpp"

namespace larkwire::standin {
namespace {

constexpr char kToken[] = "123456789:safety-test-made-up-secret-0123456";

TEST(StandinSafety, ListensOnLoopbackUnlessToldOtherwise) {
  EXPECT_EQ(Options{}.Host, "127.0.0.1");
  auto server = testing::startServer(kToken);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->BaseURL(), "http://127.0.0.1:" + std::to_string(server->Port()));
}

TEST(StandinSafety, ControlEndpointCanBeSwitchedOff) {
  auto [server, err] =
      Server::Start({.Token = kToken, .TLS = false, .ControlKey = "control-key-0123", .Control = false});
  ASSERT_FALSE(err) << err;
  httplib::Client client("127.0.0.1", server->Port());
  const httplib::Headers key{{"X-Standin-Key", "control-key-0123"}};
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  };
  const Case cases[] = {
      {"POST", "/control/fault", R"({"status":500})"},
      {"POST", "/control/update", R"({"message":{"message_id":1}})"},
      {"POST", "/control/clear", ""},
      {"GET", "/control/requests", ""},
      {"GET", "/control", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = std::string_view(c.method) == "GET" ? client.Get(c.path, key)
                                                   : client.Post(c.path, key, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, testing::refusal(404, "Not Found"));
  }
  EXPECT_TRUE(server->PendingUpdateIDs().empty());
  // The fault sent above must not have been queued: getMe still answers.
  EXPECT_EQ(testing::call(*server, kToken, "getMe", {}).status, 200);
  EXPECT_EQ(server->Settings().find("CONTROL_KEY"), std::string::npos);
}

TEST(StandinSafety, DownloadLinksCannotLeaveTheStore) {
  auto server = testing::startServer(kToken);
  ASSERT_NE(server, nullptr);
  const testing::Reply named = testing::call(*server, kToken, "getFile", {{"file_id", server->Seeds().PhotoFileID}});
  ASSERT_EQ(named.status, 200) << named.body;
  const std::string path = named.text("/result/file_path");
  const std::string dir = path.substr(0, path.find('/'));
  const std::string name = path.substr(path.find('/') + 1);
  const std::string base = "/file/bot" + std::string(kToken) + "/";
  const std::string cases[] = {
      base + dir + "/../" + path,
      base + dir + "/%2e%2e/" + path,
      base + dir + "/%2E%2E%2F" + path,
      base + "..%2f..%2f..%2fetc%2fpasswd",
      base + "/etc/passwd",
      base + "%2fetc%2fpasswd",
      base + dir + "\\" + name,
      base + dir + "%5c" + name,
      base + dir + "\\..\\..\\etc\\passwd",
      base + path + "%00",
      base + path + "%00.png",
      base + "~/" + path,
      base + dir + "//" + name,
  };
  for (const auto& target : cases) {
    SCOPED_TRACE(target);
    const testing::Reply r = testing::get(*server, target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, testing::refusal(404, "Not Found"));
  }
  EXPECT_EQ(testing::get(*server, base + path).status, 200);
}

}  // namespace
}  // namespace larkwire::standin
