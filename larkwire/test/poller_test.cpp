// The background poller and its queue, against the stand-in over loopback.
//
// Most tests script the stand-in's getUpdates answers with faults, in order,
// ending in a poll that is never answered within a test, so each poller parks
// in a long poll once its script is done.
#include "poller.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/updates.hpp"
#include "test_support.hpp"

extern char** environ;

namespace larkwire {
namespace {

using detail::Poller;
using detail::PollerTiming;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::HasError;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using ::testing::Not;
using ::testing::StartsWith;

constexpr auto kDeadline = std::chrono::seconds{20};
constexpr std::string_view kRetryLine = "Failed to get updates, retrying in 3 seconds...";

// Pauses short enough to keep failure tests quick, and pauses no test outlasts.
constexpr PollerTiming kQuick{.RetryPause = std::chrono::milliseconds{1}, .IdlePause = std::chrono::milliseconds{1}};
constexpr PollerTiming kEndless{.RetryPause = std::chrono::hours{1}, .IdlePause = std::chrono::hours{1}};

using testing::eventually;

// Runs f on a thread of its own; true when f returned before the deadline.
template <class F>
bool returnsInTime(F f) {
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  std::thread([f = std::move(f), done] {
    f();
    done->set_value();
  }).detach();
  return returned.wait_for(kDeadline) == std::future_status::ready;
}

// A list of updates with these ids, each a small text message.
std::string updatesJSON(const std::vector<std::int64_t>& ids) {
  std::string out = "[";
  for (std::int64_t id : ids) {
    if (out.size() > 1) out += ',';
    const std::string n = std::to_string(id);
    out.append(R"({"update_id":)").append(n).append(R"(,"message":{"message_id":)").append(n);
    out.append(R"(,"text":"update )").append(n).append(R"("}})");
  }
  return out + "]";
}

// The ids first, first + 1, ..., n of them.
std::vector<std::int64_t> idsFrom(std::int64_t first, std::size_t n) {
  std::vector<std::int64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) {
    ids[i] = first + static_cast<std::int64_t>(i);
  }
  return ids;
}

// An answer with this "result" behind a member the reader skips, which makes it
// larger than an answer the client decodes before it counts the updates.
std::string paddedAnswer(const std::string& result) {
  return R"({"ok":true,"padding":")" + std::string(std::size_t{300} << 10, 'x') + R"(","result":)" + result + "}";
}

// Answers one getUpdates with this "result".
standin::Fault answer(const std::string& result) {
  return {.Method = "getUpdates", .Send = standin::faults::Answer{.Body = R"({"ok":true,"result":)" + result + "}"}};
}

// A getUpdates fault of another kind.
standin::Fault fault(standin::faults::Send send) { return {.Method = "getUpdates", .Send = std::move(send)}; }

// A getUpdates that the service leaves unanswered for an hour.
standin::Fault silence() { return {.Method = "getUpdates", .Delay = std::chrono::hours{1}}; }

// The messages of the captured log lines, without date, time and line feed.
std::vector<std::string> messages(const LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines()) {
    std::string m = line.size() >= 20 ? line.substr(20) : line;
    if (!m.empty() && m.back() == '\n') m.pop_back();
    out.push_back(std::move(m));
  }
  return out;
}

class PollerTest : public testing::StandinSuite {
 protected:
  void TearDown() override {
    for (auto& p : running_) p->stop();
  }

  // Starts a poller on bot that the test stops at its end.
  std::shared_ptr<Poller> start(std::shared_ptr<BotAPI> on, UpdateConfig config, std::size_t capacity,
                                PollerTiming timing) {
    auto [p, err] = Poller::start(std::move(on), config, capacity, timing);
    EXPECT_FALSE(err) << err;
    running_.push_back(p);
    return p;
  }
  std::shared_ptr<Poller> start(UpdateConfig config, std::size_t capacity, PollerTiming timing = kQuick) {
    return start(bot_, config, capacity, timing);
  }

  // Queues the answers in order, then a poll that stays unanswered.
  static void script(const std::vector<standin::Fault>& answers) {
    for (const auto& f : answers) ASSERT_FALSE(server().InjectFault(f));
    standin::Fault hang;
    hang.Method = "getUpdates";
    hang.Delay = std::chrono::hours{1};
    hang.Count = 1000000;
    ASSERT_FALSE(server().InjectFault(hang));
  }

  // The form bodies of the getUpdates requests received so far.
  static std::vector<std::string> pollBodies() {
    std::vector<std::string> out;
    for (const auto& r : server().Requests()) {
      if (r.BotMethod == "getUpdates") out.push_back(r.Body);
    }
    return out;
  }

  // Waits until the service has received n getUpdates requests in all.
  static bool awaitPollRequests(std::size_t n) { return server().AwaitRequests("getUpdates", n, kDeadline); }

  // The ids of the next n updates, each awaited up to the deadline.
  static std::vector<std::int64_t> receive(const UpdatesChannel& updates, std::size_t n) {
    std::vector<std::int64_t> ids;
    while (ids.size() < n) {
      auto u = updates.ReceiveFor(kDeadline);
      if (!u) break;
      ids.push_back(u->UpdateID);
    }
    return ids;
  }

  // Pushes n text messages to the stand-in's own getUpdates and returns their ids.
  static std::vector<std::int64_t> pushMessages(int n) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < n; ++i) {
      ids.push_back(server().PushUpdate(R"({"message":{"message_id":)" + std::to_string(i + 1) + R"(,"text":"m"}})"));
      EXPECT_GT(ids.back(), 0);
    }
    return ids;
  }

  // The text of a poll that outlasted its bound, up to curl's own words.
  static std::string timedOut() {
    return "Post \"" + server().BaseURL() + "/bot<redacted>/getUpdates\": Timeout was reached";
  }

  // A client whose first request goes out on a connection of its own.
  static std::shared_ptr<BotAPI> freshBot() { return std::make_shared<BotAPI>(token(), client()); }

  std::shared_ptr<BotAPI> bot_ = bot();
  std::vector<std::shared_ptr<Poller>> running_;
};

struct OffsetCase {
  const char* name;
  UpdateConfig config;
  std::vector<std::string> answers;      // "result" of each poll, in order
  std::vector<std::int64_t> want_ids;    // delivered, in order
  std::vector<std::string> want_bodies;  // of the polls, the last one left unanswered
};

TEST_F(PollerTest, MovesItsOffsetPastEachDeliveredUpdate) {
  const OffsetCase cases[] = {
      {"three updates, then the next offset", NewUpdate(0), {updatesJSON({7, 8, 9})}, {7, 8, 9}, {"", "offset=10"}},
      {"a lower id after a higher one is dropped", NewUpdate(0), {updatesJSON({5, 3})}, {5}, {"", "offset=6"}},
      {"a negative offset is sent first", NewUpdate(-1), {updatesJSON({4})}, {4}, {"offset=-1", "offset=5"}},
      {"overlapping answers deliver each update once",
       {.Offset = 0, .Limit = 0, .Timeout = 50},
       {updatesJSON({1, 2, 3}), updatesJSON({2, 3, 4, 5}), "[]", updatesJSON({5, 6})},
       {1, 2, 3, 4, 5, 6},
       {"timeout=50", "offset=4&timeout=50", "offset=6&timeout=50", "offset=6&timeout=50", "offset=7&timeout=50"}},
      {"a burst bigger than the queue arrives whole and in order",
       NewUpdate(0),
       {updatesJSON({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), updatesJSON({12, 13})},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
       {"", "offset=12", "offset=14"}},
      {"an element that is no update is skipped",
       NewUpdate(0),
       {R"([7,null,{"update_id":"8"},{"update_id":9}])"},
       {9},
       {"", "offset=10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    server().ClearRequests();
    std::vector<standin::Fault> answers;
    for (const auto& a : c.answers) answers.push_back(answer(a));
    script(answers);
    auto p = start(c.config, 3);
    UpdatesChannel updates = detail::ChannelAccess::make(p);
    EXPECT_THAT(receive(updates, c.want_ids.size()), ElementsAreArray(c.want_ids));
    EXPECT_TRUE(awaitPollRequests(c.want_bodies.size()));
    EXPECT_THAT(pollBodies(), ElementsAreArray(c.want_bodies));
    EXPECT_EQ(updates.TryReceive(), std::nullopt);
    p->stop();
  }
}

TEST_F(PollerTest, DeliversTheUpdatesThemselves) {
  script({answer(R"([{"update_id":3,"callback_query":{"id":"cb","data":"testdata",)"
                 R"("message":{"message_id":40,"text":"Pick"}}}])")});
  UpdatesChannel updates = detail::ChannelAccess::make(start(NewUpdate(0), 10));
  auto u = updates.ReceiveFor(kDeadline);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->UpdateID, 3);
  ASSERT_NE(u->CallbackQuery, nullptr);
  EXPECT_EQ(u->CallbackQuery->Data, "testdata");
  ASSERT_NE(u->CallbackQuery->Message, nullptr);
  EXPECT_EQ(u->CallbackQuery->Message->Text, "Pick");
}

struct FaultCase {
  const char* name;
  standin::Fault fault;
  std::string want_text;     // the first log line
  bool prefix_only = false;  // transport texts end with curl's own words
};

TEST_F(PollerTest, LogsAFailedPollAndRepeatsItWithTheSameForm) {
  const std::string transport = "Post \"" + server().BaseURL() + "/bot<redacted>/getUpdates\": ";
  const std::string cannot_move_past(detail::kCannotMovePast);
  const std::string too_many = "getUpdates answered more than the 100 items asked for";
  const FaultCase cases[] = {
      {"500", fault(standin::faults::Answer{.Status = 500}), "Internal Server Error"},
      {"revoked token", fault(standin::faults::Answer{.Status = 401}), "Unauthorized"},
      {"unknown bot", fault(standin::faults::Answer{.Status = 404}), "Not Found"},
      {"body cut short", fault(standin::faults::CutBody{}), transport, true},
      {"connection dropped", fault(standin::faults::DropConnection{}), transport, true},
      {"not JSON", fault(standin::faults::NotJSON{}), ""},
      {"ok false",
       fault(standin::faults::Answer{
           .Body =
               R"({"ok":false,"error_code":409,"description":"Conflict: terminated by other getUpdates request"})"}),
       "Conflict: terminated by other getUpdates request"},
      {"elements that are no updates", answer("[1,2]"), cannot_move_past},
      {"updates without ids", answer(R"([{"message":{"message_id":1}}])"), cannot_move_past},
      {"every id below the offset", answer(updatesJSON({0})), cannot_move_past},
      {"an id that cannot be moved past", answer(updatesJSON({std::numeric_limits<std::int64_t>::max()})),
       cannot_move_past},
      {"more updates than the limit", answer(updatesJSON(idsFrom(1, 101))), too_many},
      {"more updates than the limit, in an answer counted before it is decoded",
       fault(standin::faults::Answer{.Status = 200, .Body = paddedAnswer(updatesJSON(idsFrom(1, 101)))}), too_many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    const standin::Fault& first = c.fault;
    const std::string& want_text = c.want_text;
    script({first, answer(updatesJSON({1}))});
    server().ClearRequests();
    LogCapture capture;
    auto p = start(freshBot(), NewUpdate(1), 10, kQuick);
    UpdatesChannel updates = detail::ChannelAccess::make(p);
    EXPECT_THAT(receive(updates, 1), ElementsAre(1));
    EXPECT_TRUE(awaitPollRequests(3));
    EXPECT_THAT(pollBodies(), ElementsAre("offset=1", "offset=1", "offset=2"));
    EXPECT_EQ(p->failures(), 1u);
    p->stop();
    auto lines = messages(capture);
    ASSERT_EQ(lines.size(), 2u);
    if (c.prefix_only) {
      EXPECT_THAT(lines[0], StartsWith(want_text));
      EXPECT_GT(lines[0].size(), want_text.size());
    } else {
      EXPECT_EQ(lines[0], want_text);
    }
    EXPECT_EQ(lines[1], kRetryLine);
    for (const auto& line : capture.lines()) EXPECT_THAT(line, Not(HasSubstr(token())));
  }
}

// Failures in a row and the latest error, as the program reads them on the channel while
// the poller keeps logging and retrying.
TEST_F(PollerTest, ItsHealthTellsTheFailuresInARowAndTheLatestError) {
  struct Case {
    const char* name;
    std::vector<standin::Fault> answers;  // then a poll left unanswered
    std::vector<std::int64_t> want_ids;
    std::uint64_t want_in_a_row;
    ErrorKind want_kind;
    std::string want_text;
    int want_status;
  };
  const Case cases[] = {
      {"failing on",
       {fault(standin::faults::Answer{.Status = 500}), fault(standin::faults::NotJSON{}),
        fault(standin::faults::Answer{.Status = 401,
                                      .Body = R"({"ok":false,"error_code":401,"description":"Unauthorized"})"})},
       {},
       3,
       ErrorKind::Status,
       "Unauthorized",
       401},
      {"recovered",
       {fault(standin::faults::Answer{.Status = 502}), fault(standin::faults::Answer{.Status = 500}),
        answer(updatesJSON({1}))},
       {1},
       0,
       ErrorKind::Status,
       "Internal Server Error",
       500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    script(c.answers);
    server().ClearRequests();
    LogCapture capture;
    auto p = start(freshBot(), NewUpdate(1), 10, kQuick);
    UpdatesChannel updates = detail::ChannelAccess::make(p);
    EXPECT_EQ(updates.Health().ConsecutiveFailures, 0u);
    EXPECT_THAT(receive(updates, c.want_ids.size()), ElementsAreArray(c.want_ids));
    ASSERT_TRUE(awaitPollRequests(c.answers.size() + 1));  // parked in the unanswered poll
    const PollHealth health = updates.Health();
    EXPECT_EQ(health.ConsecutiveFailures, c.want_in_a_row);
    EXPECT_EQ(health.LastError.kind(), c.want_kind);
    EXPECT_EQ(health.LastError.message(), c.want_text);
    EXPECT_EQ(health.LastError.status(), c.want_status);
    p->stop();
    // The log lines and the pause stay as they were: two lines per failure.
    const auto lines = messages(capture);
    const auto failures = static_cast<std::ptrdiff_t>(c.answers.size() - c.want_ids.size());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kRetryLine)), failures);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(2 * failures));
  }
  EXPECT_EQ(UpdatesChannel().Health().ConsecutiveFailures, 0u);
  EXPECT_FALSE(UpdatesChannel().Health().LastError);
}

TEST_F(PollerTest, PausesAfterAFailedPollUntilStopped) {
  // A revoked token (401) or a deleted bot (404) never makes the poller spin either.
  for (int status : {500, 401, 404}) {
    SCOPED_TRACE(status);
    server().ClearFaults();
    server().ClearRequests();
    script({fault(standin::faults::Answer{.Status = status}), answer(updatesJSON({1}))});
    auto p = start(NewUpdate(0), 10, kEndless);
    ASSERT_TRUE(eventually([&] { return p->failures() == 1; }));
    EXPECT_EQ(pollBodies().size(), 1u);  // nothing more until the pause ends
    EXPECT_TRUE(returnsInTime([p] { p->stop(); }));
    EXPECT_EQ(pollBodies().size(), 1u);
  }
}

TEST_F(PollerTest, PausesAfterAnIdleShortPollUntilStopped) {
  script({answer("[]"), answer(updatesJSON({1}))});
  auto p = start(NewUpdate(0), 10, kEndless);
  ASSERT_TRUE(eventually([&] { return p->idlePauses() == 1; }));
  EXPECT_EQ(pollBodies().size(), 1u);
  EXPECT_EQ(p->failures(), 0u);
  EXPECT_TRUE(returnsInTime([p] { p->stop(); }));
}

TEST_F(PollerTest, PollsAgainAtOnceAfterUpdatesOrAnEmptyLongPoll) {
  struct Case {
    const char* name;
    UpdateConfig config;
    std::vector<std::string> answers;
  };
  UpdateConfig long_poll = NewUpdate(0);
  long_poll.Timeout = 30;
  const Case cases[] = {
      {"a short poll that found updates", NewUpdate(0), {updatesJSON({1}), updatesJSON({2})}},
      {"an empty long poll", long_poll, {"[]", "[]", updatesJSON({1, 2})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    std::vector<standin::Fault> answers;
    for (const auto& a : c.answers) answers.push_back(answer(a));
    script(answers);
    auto p = start(c.config, 10, kEndless);  // a pause here would outlast the test
    EXPECT_THAT(receive(detail::ChannelAccess::make(p), 2), ElementsAre(1, 2));
    EXPECT_EQ(p->idlePauses(), 0u);
    p->stop();
  }
}

TEST_F(PollerTest, FullQueueHoldsThePollerUntilAnUpdateIsTaken) {
  script({answer(updatesJSON({1, 2, 3})), answer(updatesJSON({4}))});
  auto p = start(NewUpdate(0), 2);
  UpdatesChannel updates = detail::ChannelAccess::make(p);
  ASSERT_TRUE(eventually([&] { return updates.Size() == 2; }));
  // Update 3 waits for room, so no second poll can have been sent.
  EXPECT_EQ(pollBodies().size(), 1u);
  EXPECT_EQ(p->polls(), 1u);
  EXPECT_THAT(receive(updates, 1), ElementsAre(1));
  ASSERT_TRUE(awaitPollRequests(2));
  EXPECT_EQ(pollBodies()[1], "offset=4");
  EXPECT_THAT(receive(updates, 3), ElementsAre(2, 3, 4));
}

TEST_F(PollerTest, WithoutABufferEachUpdateWaitsForItsTaker) {
  for (std::int64_t buffer : {0, -5}) {
    SCOPED_TRACE(buffer);
    server().ClearFaults();
    server().ClearRequests();
    script({answer(updatesJSON({1, 2})), answer(updatesJSON({3}))});
    auto b = bot();
    b->Buffer = buffer;
    auto [chan, err] = b->GetUpdatesChan(NewUpdate(0));
    ASSERT_FALSE(err) << err;
    const UpdatesChannel updates = chan;
    ASSERT_TRUE(eventually([&] { return updates.Size() == 1; }));
    EXPECT_THAT(receive(updates, 1), ElementsAre(1));
    ASSERT_TRUE(eventually([&] { return updates.Size() == 1; }));
    EXPECT_EQ(pollBodies().size(), 1u);  // the put of 2 lasts until 2 is taken
    EXPECT_THAT(receive(updates, 2), ElementsAre(2, 3));
    EXPECT_EQ(pollBodies()[1], "offset=3");
    // The next poll must reach the service (where it hangs) before the stop; a
    // poll still on its way would take the answer scripted for the next round.
    ASSERT_TRUE(awaitPollRequests(3));
    updates.Stop();
  }
}

TEST_F(PollerTest, StopEndsALongPollInFlight) {
  auto [chan, err] = bot_->GetUpdatesChan({.Offset = pushMessages(1).back() + 1, .Limit = 0, .Timeout = 60});
  ASSERT_FALSE(err) << err;
  const UpdatesChannel updates = chan;
  ASSERT_TRUE(awaitPollRequests(1));
  ASSERT_TRUE(server().AwaitPolls(1, kDeadline));
  EXPECT_TRUE(returnsInTime([updates] { updates.Stop(); }));
  EXPECT_TRUE(returnsInTime([updates] { EXPECT_EQ(updates.Receive(), std::nullopt); }));
  EXPECT_TRUE(returnsInTime([updates] { updates.Stop(); }));  // again: nothing left to stop
}

TEST_F(PollerTest, StopWakesAPollerWaitingForRoomAndLeavesTheQueueToDrain) {
  script({answer(updatesJSON({1, 2, 3}))});
  auto p = start(NewUpdate(0), 2, kEndless);
  UpdatesChannel updates = detail::ChannelAccess::make(p);
  ASSERT_TRUE(eventually([&] { return updates.Size() == 2; }));
  EXPECT_TRUE(returnsInTime([updates] { updates.Stop(); }));
  EXPECT_THAT(receive(updates, 3), ElementsAre(1, 2));
  EXPECT_TRUE(returnsInTime([updates] { EXPECT_EQ(updates.Receive(), std::nullopt); }));
  EXPECT_EQ(pollBodies().size(), 1u);
}

TEST_F(PollerTest, StopFromThePollersOwnThreadDoesNotWaitForItself) {
  script({fault(standin::faults::Answer{.Status = 500})});
  std::shared_ptr<Poller> p;
  std::mutex mutex;
  std::atomic<bool> stopped{false};
  // The failure is logged on the poller thread; this sink stops the poller from there.
  testing::ScopedLogSink sink([&](std::string_view) {
    std::lock_guard lock(mutex);
    if (p && !stopped.exchange(true)) p->stop();
  });
  {
    std::lock_guard lock(mutex);
    p = start(NewUpdate(0), 10, kEndless);
  }
  EXPECT_TRUE(eventually([&] { return stopped.load(); }));
  EXPECT_TRUE(returnsInTime([p] { p->stop(); }));
}

TEST_F(PollerTest, ARestartFromTheNextIdLosesAndRepeatsNothing) {
  script({answer(updatesJSON({1, 2, 3}))});
  auto first = start(NewUpdate(0), 1, kEndless);
  UpdatesChannel updates = detail::ChannelAccess::make(first);
  std::vector<std::int64_t> seen = receive(updates, 1);
  ASSERT_TRUE(eventually([&] { return updates.Size() == 1; }));  // 2 queued, 3 waiting for room
  updates.Stop();
  while (auto u = updates.TryReceive()) seen.push_back(u->UpdateID);
  // The stopped poller never told the service it had 1 and 2; a new one starts after them.
  server().ClearFaults();
  script({answer(updatesJSON({3})), answer(updatesJSON({4}))});
  UpdatesChannel again = detail::ChannelAccess::make(start(NewUpdate(seen.back() + 1), 1, kEndless));
  for (auto id : receive(again, 2)) seen.push_back(id);
  EXPECT_THAT(seen, ElementsAre(1, 2, 3, 4));
  EXPECT_TRUE(awaitPollRequests(4));
  EXPECT_THAT(pollBodies(), ElementsAre("", "offset=3", "offset=4", "offset=5"));
}

TEST_F(PollerTest, ClearDropsTheQueuedUpdatesForGood) {
  script({answer(updatesJSON({1, 2, 3})), answer(updatesJSON({4}))});
  auto p = start(NewUpdate(0), 10);
  UpdatesChannel updates = detail::ChannelAccess::make(p);
  ASSERT_TRUE(awaitPollRequests(3));
  EXPECT_EQ(updates.Size(), 4u);
  updates.Clear();
  EXPECT_EQ(updates.Size(), 0u);
  EXPECT_EQ(updates.TryReceive(), std::nullopt);
  EXPECT_EQ(pollBodies()[2], "offset=5");
}

TEST_F(PollerTest, EachUpdateGoesToExactlyOneOfManyTakers) {
  const std::vector<std::int64_t> ids = idsFrom(1, 200);
  // Two answers of the most the service sends at once.
  script({answer(updatesJSON(idsFrom(1, 100))), answer(updatesJSON(idsFrom(101, 100)))});
  UpdatesChannel updates = detail::ChannelAccess::make(start(NewUpdate(0), 5));
  std::mutex mutex;
  std::multiset<std::int64_t> taken;
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&] {
      while (auto u = updates.ReceiveFor(kDeadline)) {
        std::lock_guard lock(mutex);
        taken.insert(u->UpdateID);
        if (taken.size() == ids.size()) updates.Stop();
      }
    });
  }
  for (auto& t : takers) t.join();
  EXPECT_THAT(taken, ElementsAreArray(ids));
}

TEST_F(PollerTest, ReceivingFromAChannelWithoutAPollerGivesNothing) {
  UpdatesChannel none;
  EXPECT_EQ(none.Receive(), std::nullopt);
  EXPECT_EQ(none.ReceiveFor(std::chrono::hours{1}), std::nullopt);
  EXPECT_EQ(none.TryReceive(), std::nullopt);
  EXPECT_EQ(none.Size(), 0u);
  none.Clear();
  none.Stop();
}

TEST_F(PollerTest, ReceiveForGivesNothingAtItsDeadline) {
  script({});
  UpdatesChannel updates = detail::ChannelAccess::make(start(NewUpdate(0), 10));
  for (auto timeout : {std::chrono::milliseconds{-1}, std::chrono::milliseconds{0}, std::chrono::milliseconds{5}}) {
    EXPECT_EQ(updates.ReceiveFor(timeout), std::nullopt);
  }
}

TEST_F(PollerTest, GetUpdatesChanNeedsASharedClient) {
  BotAPI local(token(), client());
  auto [updates, err] = local.GetUpdatesChan(NewUpdate(0));
  EXPECT_THAT(err, HasError("GetUpdatesChan needs a client held by a std::shared_ptr"));
  EXPECT_EQ(err.kind(), ErrorKind::Invalid);
  EXPECT_EQ(updates.Size(), 0u);
  EXPECT_THAT(pollBodies(), IsEmpty());
}

TEST_F(PollerTest, ThePollerKeepsItsClientAndQueueAlive) {
  script({answer(updatesJSON({1})), answer(updatesJSON({2}))});
  std::weak_ptr<BotAPI> client_seen;
  UpdatesChannel updates;
  {
    auto b = bot();
    client_seen = b;
    auto [chan, err] = b->GetUpdatesChan(NewUpdate(0));
    ASSERT_FALSE(err) << err;
    updates = chan;
  }
  EXPECT_THAT(receive(updates, 2), ElementsAre(1, 2));
  EXPECT_FALSE(client_seen.expired());
  updates.Stop();
  EXPECT_TRUE(eventually([&] { return client_seen.expired(); }));  // let go once the thread ends
}

TEST(Cancellation, AbandonsARequestAndNeverSendsOneAlreadyCancelled) {
  const std::string token = testing::randomToken();
  auto started = standin::Server::Start({.Token = token, .TLS = false});
  ASSERT_FALSE(started.error) << started.error;
  const auto& server = started.value;
  standin::Fault hang;
  hang.Method = "getMe";
  hang.Delay = std::chrono::hours{1};
  ASSERT_FALSE(server->InjectFault(hang));
  HttpClient client({.BaseURL = server->BaseURL()});
  const std::string url = server->BaseURL() + "/bot" + token + "/getMe";

  std::atomic<bool> cancel{true};
  auto [early, early_err] = client.Post({.URL = url, .ContentType = "text/plain", .Cancel = &cancel});
  EXPECT_THAT(early_err, HasError("request cancelled"));
  EXPECT_EQ(early_err.kind(), ErrorKind::Transport);
  EXPECT_THAT(server->Requests(), IsEmpty());

  cancel = false;
  auto in_flight = std::async(
      std::launch::async, [&] { return client.Post({.URL = url, .ContentType = "text/plain", .Cancel = &cancel}); });
  ASSERT_TRUE(server->AwaitRequests("", 1, kDeadline));
  cancel = true;
  ASSERT_EQ(in_flight.wait_for(kDeadline), std::future_status::ready);
  EXPECT_THAT(in_flight.get().error, HasError("request cancelled"));
}

// Runs the exit helper with the settings to reach the stand-in; returns its pid
// and the write end of its standard input.
std::pair<pid_t, int> spawnExitHelper(const std::string& base_url, const std::string& ca_file,
                                      const std::string& bot_token) {
  std::vector<std::string> env_texts = {"LARKWIRE_BOT_TOKEN=" + bot_token, "LARKWIRE_API_URL=" + base_url,
                                        "LARKWIRE_CA_FILE=" + ca_file};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("LARKWIRE_")) envp.push_back(*e);
  }
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  int input[2];
  if (pipe(input) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, input[0]);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  // Its debug log of every poll would bury the test's own output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = LARKWIRE_POLLER_EXIT_HELPER;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  return {pid, input[1]};
}

TEST_F(PollerTest, AProgramThatReturnsWhileItsPollerRunsExitsWithItsOwnStatus) {
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "while its poller is busy on TLS" : "while its long poll waits");
    server().ClearFaults();
    server().ClearRequests();
    if (busy) {
      // Empty long polls answered at once keep the poller in TLS reads and writes.
      standin::Fault empty = answer("[]");
      empty.Count = 1000000;
      ASSERT_FALSE(server().InjectFault(empty));
    } else {
      pushMessages(1);  // answered by the first poll; the second one waits
    }
    auto [pid, input] = spawnExitHelper(server().BaseURL(), server().CAFile(), token());
    ASSERT_GT(pid, 0);
    // Once the helper's poller runs, the helper is told to return from main.
    EXPECT_TRUE(awaitPollRequests(busy ? 10u : 2u));
    EXPECT_EQ(write(input, "x", 1), 1);
    close(input);
    auto status = std::async(std::launch::async, [pid = pid] {
      int st = 0;
      waitpid(pid, &st, 0);
      return st;
    });
    if (status.wait_for(kDeadline) != std::future_status::ready) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program did not exit";
    }
    const int st = status.get();
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_EQ(pollBodies().front(), "timeout=60");
  }
}

// Against the stand-in's own getUpdates, a real long poll that PushUpdate feeds.
// Updates pushed by earlier tests are confirmed by starting past a fresh one.
TEST_F(PollerTest, LongPollsTheServiceForBurstsBiggerThanTheBuffer) {
  const std::int64_t start_at = pushMessages(1).back() + 1;
  auto p = start({.Offset = start_at, .Limit = 0, .Timeout = 30}, 4);
  UpdatesChannel updates = detail::ChannelAccess::make(p);
  auto ids = pushMessages(25);
  EXPECT_THAT(receive(updates, ids.size()), ElementsAreArray(ids));
  ASSERT_TRUE(server().AwaitPolls(1, kDeadline));  // the next long poll waits for news
  auto later = pushMessages(1);
  EXPECT_THAT(receive(updates, 1), ElementsAreArray(later));
  ASSERT_TRUE(server().AwaitPolls(1, kDeadline));
  EXPECT_TRUE(returnsInTime([updates] { updates.Stop(); }));
  EXPECT_EQ(p->failures(), 0u);
  EXPECT_EQ(p->idlePauses(), 0u);
}

// An update of a kind this version does not model reaches the program in its place,
// with its id and its text.
TEST_F(PollerTest, DeliversAnUpdateOfAnUnknownKindWithItsText) {
  const std::int64_t start_at = pushMessages(1).back() + 1;
  UpdatesChannel updates = detail::ChannelAccess::make(start({.Offset = start_at, .Limit = 0, .Timeout = 30}, 4));
  const std::int64_t before = pushMessages(1).back();
  const std::int64_t unknown = server().PushUpdate(R"({"story_reaction":{"story":{"id":17},"date":1767180061}})");
  const std::int64_t after = pushMessages(1).back();
  std::vector<Update> got;
  while (got.size() < 3) {
    auto u = updates.ReceiveFor(kDeadline);
    if (!u) break;
    got.push_back(*u);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].UpdateID, before);
  EXPECT_EQ(got[0].UnknownJSON, "");
  EXPECT_EQ(got[1].UpdateID, unknown);
  EXPECT_THAT(got[1].UnknownJSON, HasSubstr(R"("story_reaction":{"story":{"id":17},"date":1767180061})"));
  EXPECT_THAT(got[1].UnknownJSON, HasSubstr(R"("update_id":)" + std::to_string(unknown)));
  EXPECT_EQ(got[2].UpdateID, after);
  EXPECT_TRUE(returnsInTime([updates] { updates.Stop(); }));
}

// Debug is flipped while the poller's thread reads it on every answer: first by a
// thread with no ordering against those reads (a plain bool there is a data race
// that the tsan build reports), then in step with updates, each of which is logged
// exactly while Debug is on.
TEST_F(PollerTest, DebugFlipsWhileThePollerRuns) {
  const std::int64_t start_at = pushMessages(1).back() + 1;
  LogCapture capture;
  UpdatesChannel updates = detail::ChannelAccess::make(start({.Offset = start_at, .Limit = 0, .Timeout = 30}, 4));
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (bool on = true; !done.load(); on = !on) bot_->Debug = on;
  });
  const auto racing = pushMessages(3);
  EXPECT_THAT(receive(updates, racing.size()), ElementsAreArray(racing));
  done = true;
  flipper.join();

  for (bool on : {true, false, true, false}) {
    SCOPED_TRACE(on);
    bot_->Debug = on;
    const auto ids = pushMessages(1);
    ASSERT_THAT(receive(updates, 1), ElementsAreArray(ids));
    const std::string shown = "{UpdateID:" + std::to_string(ids.front()) + " ";
    const auto lines = capture.lines();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(shown) != l.npos; }),
              on);
  }
}

TEST_F(PollerTest, RestartsOnTheServiceWithoutLossOrRepeat) {
  const std::int64_t start_at = pushMessages(1).back() + 1;
  auto ids = pushMessages(3);
  UpdatesChannel updates = detail::ChannelAccess::make(start({.Offset = start_at, .Limit = 0, .Timeout = 30}, 1));
  std::vector<std::int64_t> seen = receive(updates, 1);
  ASSERT_TRUE(eventually([&] { return updates.Size() == 1; }));  // the second queued, the third waiting
  updates.Stop();
  while (auto u = updates.TryReceive()) seen.push_back(u->UpdateID);
  ASSERT_EQ(seen.size(), 2u);
  // The stopped poller never confirmed what it received.
  EXPECT_THAT(server().PendingUpdateIDs(), ElementsAreArray(ids));
  UpdatesChannel again = detail::ChannelAccess::make(start({.Offset = seen.back() + 1, .Limit = 0, .Timeout = 30}, 1));
  for (auto id : receive(again, 1)) seen.push_back(id);
  EXPECT_THAT(seen, ElementsAreArray(ids));
  // Its next poll confirms the last one.
  EXPECT_TRUE(eventually([] { return server().PendingUpdateIDs().empty(); }));
  again.Stop();
}

}  // namespace
}  // namespace larkwire

namespace larkwire {
namespace {

TEST_F(PollerTest, AGracefulStopConfirmsWhatWasHandledAndLosesNothingQueued) {
  const std::int64_t start_at = pushMessages(1).back() + 1;
  const auto ids = pushMessages(5);
  UpdatesChannel updates = detail::ChannelAccess::make(start({.Offset = start_at, .Limit = 0, .Timeout = 30}, 2));
  std::vector<std::int64_t> handled = receive(updates, 2);
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_THAT(updates.Confirm(), HasError("Confirm: the poller is still running; Stop it first"));

  updates.Stop();
  while (auto u = updates.TryReceive()) handled.push_back(u->UpdateID);
  ASSERT_FALSE(updates.Confirm());
  const std::size_t polls = pollBodies().size();
  EXPECT_EQ(pollBodies().back(), "limit=1&offset=" + std::to_string(handled.back() + 1));
  ASSERT_FALSE(updates.Confirm());  // nothing new: nothing sent
  EXPECT_EQ(pollBodies().size(), polls);

  // With a queue of two, at most four were handled; the service holds the rest.
  const std::vector<std::int64_t> rest(ids.begin() + static_cast<std::ptrdiff_t>(handled.size()), ids.end());
  ASSERT_FALSE(rest.empty());
  EXPECT_THAT(server().PendingUpdateIDs(), ElementsAreArray(rest));
  UpdatesChannel again = detail::ChannelAccess::make(start({.Offset = 0, .Limit = 0, .Timeout = 30}, 10));
  EXPECT_THAT(receive(again, rest.size()), ElementsAreArray(rest));
  EXPECT_TRUE(returnsInTime([again] { EXPECT_FALSE(again.StopAndConfirm()); }));
  EXPECT_THAT(server().PendingUpdateIDs(), IsEmpty());
}

TEST_F(PollerTest, StopAndConfirmKeepsTheUnreceivedOnTheService) {
  const std::int64_t start_at = pushMessages(1).back() + 1;
  const auto ids = pushMessages(5);
  UpdatesChannel updates = detail::ChannelAccess::make(start({.Offset = start_at, .Limit = 0, .Timeout = 30}, 2));
  ASSERT_THAT(receive(updates, 1), ElementsAre(ids[0]));
  // The queue fills up again (the poller then waits for room with the fourth).
  ASSERT_TRUE(eventually([&] { return updates.Size() == 2; }));
  ASSERT_FALSE(updates.StopAndConfirm());
  // The first answer was still being queued, so no poll confirmed any of it; now the first is.
  EXPECT_THAT(server().PendingUpdateIDs(), ElementsAre(ids[1], ids[2], ids[3], ids[4]));
  // What was queued can still be drained, and confirmed in turn.
  ASSERT_THAT(receive(updates, 2), ElementsAre(ids[1], ids[2]));
  ASSERT_FALSE(updates.Confirm());
  EXPECT_THAT(server().PendingUpdateIDs(), ElementsAre(ids[3], ids[4]));
  EXPECT_FALSE(UpdatesChannel().StopAndConfirm());  // no poller: nothing to do
}

TEST_F(PollerTest, ASilentServiceFailsThePollOnceItsWaitAndGraceHavePassed) {
  // A connection gone dead mid-poll (half-open behind a NAT, say) looks like this from
  // the client: a service that never answers, on a client with no overall timeout.
  struct Case {
    const char* name;
    std::int64_t wait;
    std::string form;
  };
  const Case cases[] = {
      {"short poll", 0, "offset=1"},
      {"long poll", 1, "offset=1&timeout=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    // Three updates for a queue of one: the poller then waits for room, with no poll in flight.
    script({silence(), answer(updatesJSON({1, 2, 3}))});
    server().ClearRequests();
    LogCapture capture;
    auto quiet = std::make_shared<BotAPI>(token(), client({.PollGrace = std::chrono::seconds{1}}));
    auto p = start(quiet, {.Offset = 1, .Limit = 0, .Timeout = c.wait}, 1, kQuick);
    UpdatesChannel updates = detail::ChannelAccess::make(p);
    ASSERT_TRUE(eventually([&] { return updates.Size() == 1; }));
    EXPECT_EQ(p->failures(), 1u);
    EXPECT_THAT(pollBodies(), ElementsAre(c.form, c.form));
    const auto lines = messages(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith(timedOut()));
    EXPECT_EQ(lines[1], kRetryLine);
    EXPECT_THAT(receive(updates, 1), ElementsAre(1));
    // Stopped while it waits for room with the third, the poller has no poll in flight that
    // could reach the service later and take the next case's scripted answer.
    ASSERT_TRUE(eventually([&] { return updates.Size() == 1; }));
    p->stop();
    EXPECT_THAT(receive(updates, 1), ElementsAre(2));
  }
}

TEST_F(PollerTest, ConfirmingToASilentServiceFailsOnceTheGraceHasPassed) {
  for (bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "Stop, then Confirm" : "StopAndConfirm");
    server().ClearFaults();
    const std::int64_t start_at = pushMessages(1).back() + 1;
    const auto ids = pushMessages(4);
    auto quiet = std::make_shared<BotAPI>(token(), client({.PollGrace = std::chrono::seconds{1}}));
    UpdatesChannel updates =
        detail::ChannelAccess::make(start(quiet, {.Offset = start_at, .Limit = 0, .Timeout = 30}, 2, kQuick));
    ASSERT_THAT(receive(updates, 1), ElementsAre(ids[0]));
    // The poller waits for room with the fourth, so no poll of its own is in flight: the
    // confirmation is the next request, and meets the silence.
    ASSERT_TRUE(eventually([&] { return updates.Size() == 2; }));
    ASSERT_FALSE(server().InjectFault(silence()));
    auto confirmed = std::make_shared<Error>();
    EXPECT_TRUE(returnsInTime([updates, confirmed, stop_first] {
      if (stop_first) updates.Stop();
      *confirmed = stop_first ? updates.Confirm() : updates.StopAndConfirm();
    }));
    EXPECT_THAT(confirmed->message(), StartsWith(timedOut()));
    EXPECT_EQ(confirmed->kind(), ErrorKind::Transport);
    EXPECT_THAT(server().PendingUpdateIDs(), ElementsAreArray(ids));  // nothing was confirmed
    // Once the service answers again, a second Confirm does what the first could not.
    server().ClearFaults();
    ASSERT_FALSE(updates.Confirm());
    EXPECT_THAT(server().PendingUpdateIDs(), ElementsAre(ids[1], ids[2], ids[3]));
  }
}

// The timer kinds (the "tr" column of /proc/net/tcp and tcp6: 2 is keep-alive) of the
// established connections this machine holds to the given port.
std::vector<int> connectionTimers(int port) {
  std::vector<int> timers;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer;
      fields >> slot >> local >> remote >> state >> queues >> timer;
      const std::size_t colon = remote.rfind(':');
      // 01: established.
      if (state == "01" && colon != std::string::npos && timer.size() >= 2 &&
          std::stoi(remote.substr(colon + 1), nullptr, 16) == port) {
        timers.push_back(std::stoi(timer.substr(0, 2), nullptr, 16));
      }
    }
  }
  return timers;
}

TEST_F(PollerTest, ALongPollWaitsOnAConnectionThatSendsKeepAliveProbes) {
  // The probes keep a NAT's mapping of an idle long poll alive and find a peer that is gone.
  auto p = start({.Offset = pushMessages(1).back() + 1, .Limit = 0, .Timeout = 30}, 1, kEndless);
  ASSERT_TRUE(server().AwaitPolls(1, kDeadline));
  // Only the library's clients arm keep-alive timers, and the long poll's connection is the
  // one kept busy now; other connections to the service (the fixture's own control requests,
  // a fresh one still waiting for the acknowledgement of its request) may show other timers.
  EXPECT_TRUE(eventually([&] {
    const std::vector<int> timers = connectionTimers(server().Port());
    return std::any_of(timers.begin(), timers.end(), [](int t) { return t == 2; });
  })) << ::testing::PrintToString(connectionTimers(server().Port()));
}

TEST(PollTimeout, AddsTheServiceWaitToAClientTimeout) {
  struct Case {
    const char* label;
    std::chrono::milliseconds client;
    std::int64_t wait;
    std::chrono::milliseconds want;
  };
  const std::chrono::milliseconds grace = HttpOptions{}.PollGrace;
  const Case cases[] = {
      {"no client timeout: the wait and the grace", std::chrono::milliseconds{0}, 30, std::chrono::seconds{30} + grace},
      {"no client timeout, short poll: the grace", std::chrono::milliseconds{0}, 0, grace},
      {"no client timeout, negative wait: the grace", std::chrono::milliseconds{0}, -5, grace},
      {"short poll", std::chrono::milliseconds{1500}, 0, std::chrono::milliseconds{0}},
      {"long poll", std::chrono::milliseconds{1500}, 30, std::chrono::milliseconds{31500}},
      {"absurd wait", std::chrono::milliseconds{1000}, std::numeric_limits<std::int64_t>::max(),
       std::chrono::milliseconds{1000 + 24LL * 3600 * 1000}},
      {"absurd wait, no client timeout", std::chrono::milliseconds{0}, std::numeric_limits<std::int64_t>::max(),
       std::chrono::hours{24} + grace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BotAPI bot("1:x", std::make_shared<HttpClient>(HttpOptions{.Timeout = c.client}));
    EXPECT_EQ(detail::pollTimeout(bot, {.Offset = 0, .Limit = 0, .Timeout = c.wait}), c.want);
  }
  // A grace of its own, or none at all.
  BotAPI own("1:x", std::make_shared<HttpClient>(HttpOptions{.PollGrace = std::chrono::milliseconds{250}}));
  EXPECT_EQ(detail::pollTimeout(own, {.Offset = 0, .Limit = 0, .Timeout = 2}), std::chrono::milliseconds{2250});
  BotAPI unbounded("1:x", std::make_shared<HttpClient>(HttpOptions{.PollGrace = std::chrono::milliseconds{0}}));
  EXPECT_EQ(detail::pollTimeout(unbounded, {.Offset = 0, .Limit = 0, .Timeout = 2}), std::chrono::milliseconds{0});
}

TEST_F(PollerTest, ALongPollOutlastsTheClientTimeout) {
  HttpOptions options;
  options.Timeout = std::chrono::seconds{1};
  auto [b, err] = NewBotAPIWithClient(token(), client(options));
  ASSERT_FALSE(err) << err;
  const std::int64_t after = pushMessages(1).back() + 1;
  // The service waits its two seconds and answers nothing; the client's one second does not cut it.
  auto [got, poll_err] = b->GetUpdates({.Offset = after, .Limit = 0, .Timeout = 2});
  EXPECT_FALSE(poll_err) << poll_err;
  EXPECT_THAT(got, IsEmpty());
}

}  // namespace
}  // namespace larkwire
