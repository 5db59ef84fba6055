// The stand-in is safe to run: loopback by default, a control endpoint that can be switched
// off, download links that never reach outside the stored files, and memory held within its
// caps by what the records and files really hold.
#include <gtest/gtest.h>
#include <httplib.h>

#include "client.hpp"

namespace larkwire::standin {
namespace {

constexpr char kSafetyToken[] = "123456789:safety-test-made-up-secret-0123456";

TEST(StandinSafety, ListensOnLoopbackUnlessToldOtherwise) {
  EXPECT_EQ(Options{}.Host, "127.0.0.1");
  auto server = testing::startServer(kSafetyToken);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->BaseURL(), "http://127.0.0.1:" + std::to_string(server->Port()));
}

TEST(StandinSafety, ControlEndpointCanBeSwitchedOff) {
  auto [server, err] =
      Server::Start({.Token = kSafetyToken, .TLS = false, .ControlKey = "control-key-0123", .Control = false});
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
  EXPECT_EQ(testing::call(*server, kSafetyToken, "getMe", {}).status, 200);
  EXPECT_EQ(server->Settings().find("CONTROL_KEY"), std::string::npos);
}

TEST(StandinSafety, RecordsAreCountedByWhatTheyHoldAndFreedOnClear) {
  constexpr std::size_t kCap = std::size_t{4} << 20;
  auto [server, err] = Server::Start({.Token = kSafetyToken, .TLS = false, .MaxRecordedBytes = kCap});
  ASSERT_FALSE(err) << err;
  // Empty fields: almost no bytes, yet each costs a record.
  const std::vector<testing::Field> fields(20000, {"a", ""});
  ASSERT_EQ(testing::call(*server, kSafetyToken, "getMe", fields).status, 200);
  const std::size_t one = server->RecordedBytes();
  EXPECT_GE(one, fields.size() * 2 * sizeof(std::string));
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(testing::call(*server, kSafetyToken, "getMe", fields).status, 200);
  }
  EXPECT_LE(server->RecordedBytes(), 2 * kCap);  // the calls and the requests, each within the cap
  // Each call holds at least its fields' texts, so no more than this many fit the cap.
  EXPECT_LE(server->Calls().size(), kCap / (fields.size() * 2 * sizeof(std::string)));
  server->ClearRequests();
  EXPECT_EQ(server->RecordedBytes(), 0u);
  EXPECT_TRUE(server->Calls().empty());
}

TEST(StandinSafety, StoredFilesAreCountedWithTheirRecords) {
  auto [server, err] = Server::Start({.Token = kSafetyToken, .TLS = false, .MaxStoredFileBytes = 64 << 10});
  ASSERT_FALSE(err) << err;
  const std::string chat = std::to_string(server->Options().ChatID);
  // One-byte documents: their records, not their bytes, fill the store.
  int sent = 0;
  testing::Reply r;
  for (; sent < 1000; ++sent) {
    r = testing::call(*server, kSafetyToken, "sendDocument", {{"chat_id", chat}}, {{"document", "a.txt", "x"}});
    if (r.status != 200) {
      break;
    }
  }
  EXPECT_LT(sent, 300);
  EXPECT_EQ(r.body, testing::refusal(400, "Bad Request: the stand-in's file store is full"));
}

TEST(StandinSafety, DownloadLinksCannotLeaveTheStore) {
  auto server = testing::startServer(kSafetyToken);
  ASSERT_NE(server, nullptr);
  const testing::Reply named =
      testing::call(*server, kSafetyToken, "getFile", {{"file_id", server->Seeds().PhotoFileID}});
  ASSERT_EQ(named.status, 200) << named.body;
  const std::string path = named.text("/result/file_path");
  const std::string dir = path.substr(0, path.find('/'));
  const std::string name = path.substr(path.find('/') + 1);
  const std::string base = "/file/bot" + std::string(kSafetyToken) + "/";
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
