// Updates over real loopback HTTP: pushed updates, getUpdates with offset, limit and long
// polls, the conflict between two polls, and Stop while a poll waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "client.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::standin {
namespace {

using ::testing::ElementsAreArray;

constexpr char kUpdatesToken[] = "123456789:updates-test-made-up-secret-01234567";
// An upper bound for waits that normally end much sooner; it matters only when something hangs.
constexpr auto kAwait = std::chrono::seconds(20);
// Compared byte for byte, so the field order and the spacing matter.
constexpr char kSuperseded[] =
    R"({"ok":false,"error_code":409,"description":"Conflict: terminated by other getUpdates request; )"
    R"(make sure that only one bot instance is running"})";

using testing::Reply;

std::unique_ptr<Server> startServer() { return testing::startServer(kUpdatesToken); }

// Each call opens its own client, so a poll that waits on one thread never shares a connection
// with the next request. The read timeout of 120 seconds must stay above the longest poll used
// here, 50 seconds, or the client would give up first.
Reply post(const Server& server, const std::string& method, const std::string& form) {
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));
  auto res = client.Post("/bot" + std::string(kUpdatesToken) + "/" + method, form, "application/x-www-form-urlencoded");
  // No answer at all becomes an empty Reply with status 0, which the test of Stop relies on.
  if (!res) return {};
  return {res->status, res->body};
}

Reply getUpdates(const Server& server, const std::string& form) { return post(server, "getUpdates", form); }

// A whole update without an id, for the one-argument PushUpdate. The message id repeats n so that
// an answer can be matched to the push it came from.
std::string message(int n) { return R"({"message":{"message_id":)" + std::to_string(n) + R"(,"text":"m"}})"; }

// The "result" a getUpdates answer gives for these ids, as message(id) made them.
std::string resultOf(const std::vector<std::int64_t>& ids) {
  // For {1} this gives
  // {"ok":true,"result":[{"update_id":1,"message":{"message_id":1,"text":"m"}}]}. It holds only if
  // message(n) was the nth push, so that both ids are equal.
  std::string out = R"({"ok":true,"result":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += R"({"update_id":)" + std::to_string(ids[i]) + R"(,"message":{"message_id":)" + std::to_string(ids[i]) +
           R"(,"text":"m"}})";
  }
  return out + "]}";
}

TEST(StandinUpdates, PushNumbersUpdatesAndKeepsTheirBytes) {
  auto server = startServer();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->PushUpdate(R"( {"message" : {"text":"caf\u00e9 1.50"}} )"), 1);
  EXPECT_EQ(server->PushUpdate("{}"), 2);
  // Anything but one complete JSON object is refused, and so is an object with its own update_id,
  // because the server does the numbering.
  for (const char* bad : {"", "[]", "42", "not json", "{\"a\":1", R"({"update_id":7,"message":{}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(server->PushUpdate(bad), -1);
  }
  // 1,048,576 spaces and two braces: valid JSON that is two bytes too long, so size is the only
  // reason to refuse it.
  EXPECT_EQ(server->PushUpdate(std::string(1 << 20, ' ') + "{}"), -1);  // over 1 MiB
  EXPECT_THAT(server->PendingUpdateIDs(), ElementsAreArray({1, 2}));
  // Without an offset nothing is confirmed, and both updates come back.
  const Reply r = getUpdates(*server, "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true,"result":[{"update_id":1,"message" : {"text":"caf\u00e9 1.50"}},{"update_id":2}]})");
}

struct PollCase {
  const char* name;
  std::string form;
  std::vector<std::int64_t> want_ids;      // of the five queued, what the answer holds
  std::vector<std::int64_t> want_pending;  // and what is still queued after it
};

// All cases share one server and their order matters, because a choice of kinds lasts until
// another replaces it. The third case sends no field and must still refuse callback_query, as the
// second case asked only for messages.
TEST(StandinUpdates, OnlyTheKindsTheBotAskedForAreMade) {
  auto server = startServer();
  ASSERT_TRUE(server);
  struct Case {
    const char* name;
    const char* ask;                                  // allowed_updates sent with getUpdates first; "" sends none
    std::vector<std::pair<const char*, bool>> kinds;  // kind, made
  };
  const Case cases[] = {
      {"the default",
       "",
       {{"message", true},
        {"poll_answer", true},
        {"my_chat_member", true},
        {"chat_member", false},
        {"message_reaction", false},
        {"message_reaction_count", false}}},
      {"asked for messages", R"(["message"])", {{"message", true}, {"callback_query", false}, {"chat_member", false}}},
      {"asked for no field keeps the choice", "", {{"message", true}, {"callback_query", false}}},
      {"asked for members",
       R"(["chat_member","message_reaction"])",
       {{"chat_member", true}, {"message_reaction", true}, {"message", false}}},
      {"an empty list is the default", "[]", {{"message", true}, {"chat_member", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string form = *c.ask == '\0' ? "" : "allowed_updates=" + std::string(c.ask);
    // This poll is made for its allowed_updates alone. It confirms nothing, so the queue grows
    // from case to case, which does no harm as only the results of the pushes are checked.
    ASSERT_EQ(getUpdates(*server, form).status, 200);
    for (const auto& [kind, made] : c.kinds) {
      SCOPED_TRACE(kind);
      const std::int64_t id = server->PushUpdate(kind, R"({"date":1})");
      // A positive id means queued, and 0 means a known kind the bot did not ask for. The next
      // check rules out a negative result, which would mean the kind or the JSON was refused.
      EXPECT_EQ(id > 0, made) << id;
      EXPECT_GE(id, 0);
    }
  }
}

TEST(StandinUpdates, AWebhookGetsOnlyTheKindsItWasSetFor) {
  auto server = startServer();
  ASSERT_TRUE(server);
  const std::string hook = "url=https://example.com/hook";
  ASSERT_EQ(post(*server, "setWebhook", hook).status, 200);
  // A webhook set without a list has no allowed_updates field in its info, rather than an empty or
  // a full list.
  EXPECT_EQ(post(*server, "getWebhookInfo", "").at("/result/allowed_updates"), testing::kAbsent);  // the default
  ASSERT_EQ(post(*server, "setWebhook", hook + R"(&allowed_updates=["message","callback_query"])").status, 200);
  EXPECT_EQ(post(*server, "getWebhookInfo", "").at("/result/allowed_updates"), R"(["message","callback_query"])");
  // Accepted as input but not queued, because the webhook was set for two other kinds. Only the
  // callback query is left to count at the end.
  EXPECT_EQ(server->PushUpdate("poll_answer", R"({"poll_id":"1"})"), 0);
  EXPECT_GT(server->PushUpdate("callback_query", R"({"id":"q"})"), 0);
  EXPECT_EQ(server->PendingUpdateIDs().size(), 1u);
}

TEST(StandinUpdates, OffsetConfirmsAndLimitClamps) {
  const std::vector<std::int64_t> all = {1, 2, 3, 4, 5};
  // An offset drops updates from the queue, while a limit only shortens the answer:
  // "offset=2&limit=2" returns 2 and 3 but leaves 2 to 5 pending. A negative offset counts from
  // the end, so -2 keeps 4 and 5 and drops the rest. The smallest offset is there because it has
  // no positive counterpart in 64 bits, so simply negating it would overflow.
  const PollCase cases[] = {
      {"no fields", "", all, all},
      {"offset confirms smaller ids", "offset=3", {3, 4, 5}, {3, 4, 5}},
      {"offset past the last confirms all", "offset=6", {}, {}},
      {"offset -1 keeps the last one", "offset=-1", {5}, {5}},
      {"offset -2 keeps the last two", "offset=-2", {4, 5}, {4, 5}},
      {"offset beyond the start keeps all", "offset=-9", all, all},
      {"smallest offset", "offset=-9223372036854775808", all, all},
      {"limit", "limit=2", {1, 2}, all},
      {"limit 0 clamps to 1", "limit=0", {1}, all},
      {"negative limit clamps to 1", "limit=-4", {1}, all},
      {"limit over 100 clamps", "limit=500", all, all},
      {"offset and limit", "offset=2&limit=2", {2, 3}, {2, 3, 4, 5}},
      {"a negative timeout answers at once", "timeout=-5", all, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, since an offset removes updates for good and the ids have to
    // start at 1 again.
    auto server = startServer();
    ASSERT_TRUE(server);
    for (int i = 1; i <= 5; ++i) {
      // resultOf writes the same number as update id and message id, so the ids handed out must
      // match the loop.
      ASSERT_EQ(server->PushUpdate(message(i)), i);
    }
    const Reply r = getUpdates(*server, c.form);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, resultOf(c.want_ids));
    EXPECT_THAT(server->PendingUpdateIDs(), ElementsAreArray(c.want_pending));
  }
}

TEST(StandinUpdates, RefusesFieldsThatAreNoNumbers) {
  auto server = startServer();
  ASSERT_TRUE(server);
  for (const char* field : {"offset", "limit", "timeout"}) {
    SCOPED_TRACE(field);
    // The value starts with a digit on purpose: a parser that stops at the first bad character
    // would take it for 1.
    const Reply r = getUpdates(*server, std::string(field) + "=1x");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"ok":false,"error_code":400,"description":"Bad Request: )" + std::string(field) +
                          R"( must be a number"})");
  }
}

TEST(StandinUpdates, LongPollAnswersWhenAnUpdateArrives) {
  auto server = startServer();
  ASSERT_TRUE(server);
  // The launch policy forces a real thread. A deferred call would not start before get(), and the
  // wait below would never see a poll.
  auto poll = std::async(std::launch::async, [&] { return getUpdates(*server, "timeout=50"); });
  // The push must come after the poll is waiting; otherwise the poll could find the update already
  // queued and answer without having waited.
  ASSERT_TRUE(server->AwaitPolls(1, kAwait));
  ASSERT_EQ(server->PushUpdate(message(1)), 1);
  const Reply r = poll.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, resultOf({1}));
}

TEST(StandinUpdates, LongPollWithNothingNewAnswersAnEmptyList) {
  auto server = startServer();
  ASSERT_TRUE(server);
  ASSERT_EQ(server->PushUpdate(message(1)), 1);
  const Reply r = getUpdates(*server, "offset=2&timeout=1");  // confirms 1, then waits for 2
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true,"result":[]})");
  // Update 1 is gone although no answer ever carried it: the offset alone confirms it.
  EXPECT_TRUE(server->PendingUpdateIDs().empty());
}

TEST(StandinUpdates, ANewerPollEndsTheWaitingOneWithAConflict) {
  auto server = startServer();
  ASSERT_TRUE(server);
  auto older = std::async(std::launch::async, [&] { return getUpdates(*server, "timeout=50"); });
  // Makes sure which poll is the older one; without this wait the two could arrive in either
  // order.
  ASSERT_TRUE(server->AwaitPolls(1, kAwait));
  // Has no timeout, so with an empty queue it answers at once, and it still ends the poll that was
  // waiting.
  const Reply newer = getUpdates(*server, "");
  EXPECT_EQ(newer.status, 200);
  EXPECT_EQ(newer.body, R"({"ok":true,"result":[]})");
  const Reply r = older.get();
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, kSuperseded);
}

TEST(StandinUpdates, AFaultAnswersInPlaceOfAPollWithoutEndingTheWaitingOne) {
  auto server = startServer();
  ASSERT_TRUE(server);
  auto waiting = std::async(std::launch::async, [&] { return getUpdates(*server, "timeout=50"); });
  ASSERT_TRUE(server->AwaitPolls(1, kAwait));
  // Set only once the first poll is waiting, so the fault is met by the next getUpdates. No
  // description is given, and the answer is expected to carry the standard phrase for 502.
  ASSERT_FALSE(server->InjectFault({.Method = "getUpdates", .Send = faults::Answer{.Status = 502}}));
  const Reply faulted = getUpdates(*server, "");
  EXPECT_EQ(faulted.status, 502);
  EXPECT_EQ(faulted.body, R"({"ok":false,"error_code":502,"description":"Bad Gateway"})");
  EXPECT_TRUE(server->AwaitPolls(1, kAwait));  // the faulted call never reached the queue
  // The first poll must still be able to receive an update, which shows that the faulted call did
  // not end it with a conflict.
  ASSERT_EQ(server->PushUpdate(message(1)), 1);
  const Reply r = waiting.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, resultOf({1}));
}

TEST(StandinUpdates, StopEndsAWaitingPoll) {
  auto server = startServer();
  ASSERT_TRUE(server);
  auto poll = std::async(std::launch::async, [&] { return getUpdates(*server, "timeout=50"); });
  ASSERT_TRUE(server->AwaitPolls(1, kAwait));
  // Called while the poll still has most of its 50 seconds left, so the poll can only end this
  // soon because of Stop.
  server->Stop();
  EXPECT_EQ(poll.get().status, 0);  // the connection closes without an answer
  EXPECT_FALSE(server->AwaitPolls(1, kAwait));
}

TEST(StandinUpdates, ControlEndpointQueuesUpdates) {
  auto server = startServer();
  ASSERT_TRUE(server);
  httplib::Client client("127.0.0.1", server->Port());
  const httplib::Headers key = {{"X-Standin-Key", server->Options().ControlKey}};
  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string body;
    int want_status;
    std::string want_body;
  };
  // The rows run in order against one server: the first two take ids 1 and 2, and the refused ones
  // must add nothing to the queue. The last body is a valid update, so the missing key is the only
  // reason for its 401.
  const Case cases[] = {
      {"an update", key, message(1), 200, R"({"update_id":1})"},
      {"the next one", key, "{}", 200, R"({"update_id":2})"},
      {"not an object", key, "[1]", 400,
       R"({"ok":false,"error_code":400,"description":"Bad Request: the update must be a JSON object of at most )"
       R"(1 MiB without \"update_id\", and the queue must have room"})"},
      {"without the key", {}, "{}", 401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client.Post("/control/update", c.headers, c.body, "application/json");
    // Tells a failed connection from an HTTP error; the result must not be dereferenced when no
    // response came.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.want_status);
    EXPECT_EQ(res->body, c.want_body);
  }
  EXPECT_THAT(server->PendingUpdateIDs(), ElementsAreArray({1, 2}));
}

}  // namespace
}  // namespace larkwire::standin
