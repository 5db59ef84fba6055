// A soak of the poller: many updates pushed in random bursts with random faults between
// them, through a queue smaller than a burst, to a consumer that is sometimes slow.
// Every update must arrive once and in order, and resident memory must stay flat.
//
// LARKWIRE_SOAK_UPDATES sets the number of updates (100000 by default, 20000 under
// sanitizers) and LARKWIRE_SOAK_SEED the random seed; both are printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/log.hpp"
#include "larkwire/updates.hpp"
#include "poller.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using detail::Poller;
using detail::PollerTiming;

using testing::kSanitized;

constexpr std::int64_t kDefaultUpdates = kSanitized ? 20'000 : 100'000;
constexpr std::uint64_t kDefaultSeed = 20261230;
constexpr std::size_t kCapacity = 64;  // the poller's queue, smaller than any burst
constexpr int kMinBurst = 100;
constexpr int kMaxBurst = 1000;
constexpr std::int64_t kWindow = 5000;  // most updates pushed ahead of the consumer
constexpr std::size_t kCallerCap = std::size_t{1} << 20;
constexpr auto kDeadline = std::chrono::seconds{60};
constexpr std::int64_t kRssSlackBytes = std::int64_t{6} << 20;

std::int64_t envNumber(const char* name, std::int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return end != nullptr && *end == '\0' && v > 0 ? v : fallback;
}

// Resident memory in bytes, from /proc/self/statm.
std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

// The faults a poll may meet between bursts; each fails one poll.
std::vector<standin::Fault> soakFaults() {
  std::vector<standin::Fault> faults = {
      {.Send = standin::faults::Answer{.Status = 500}},
      {.Send = standin::faults::Answer{.Status = 502, .Body = "<html><body><h1>502 Bad Gateway</h1></body></html>"}},
      {.Send = standin::faults::Answer{.Status = 429,
                                       .Body = R"({"ok":false,"error_code":429,)"
                                               R"("description":"Too Many Requests: retry after 1",)"
                                               R"("parameters":{"retry_after":1}})"}},
      {.Send = standin::faults::CutBody{}},
      {.Send = standin::faults::DropConnection{}},
      {.Send = standin::faults::NotJSON{}},
      {.Send = standin::faults::Answer{.Status = 200, .Body = R"({"result":[]})"}},
      {.Send = standin::faults::DropAfterHeaders{}},
      {.Send = standin::faults::LargeBody{.Bytes = static_cast<std::int64_t>(kCallerCap) + 1}},
  };
  for (auto& f : faults) f.Method = "getUpdates";
  return faults;
}

// What one soak run saw.
struct SoakOutcome {
  std::int64_t total = 0;
  std::int64_t received = 0;
  std::int64_t out_of_order = 0;
  std::int64_t faults_injected = 0;
  std::uint64_t failures = 0;
  std::uint64_t log_lines = 0;
  std::int64_t rss_warm = 0;
  std::int64_t rss_end = 0;
  bool complete = false;  // false when the run stopped at a failed assertion
};

// The soak runs once per process; each test looks at its own part of the outcome, so the
// memory check can be run or left out by its ctest label (soak-memory).
class PollerSoak : public testing::StandinSuite {
 protected:
  static const SoakOutcome& outcome() {
    if (!ran_) {
      ran_ = true;
      soak(outcome_);
    }
    return outcome_;
  }

 private:
  static void soak(SoakOutcome& out);
  static inline bool ran_ = false;
  static inline SoakOutcome outcome_;
};

TEST_F(PollerSoak, DeliversEveryUpdateOnceAndInOrder) {
  const SoakOutcome& o = outcome();
  ASSERT_TRUE(o.complete) << "the soak stopped early";
  EXPECT_EQ(o.received, o.total);
  EXPECT_EQ(o.out_of_order, 0);
  // Each fault fails one poll; a fault may still wait when the last poll left.
  EXPECT_LE(o.failures, static_cast<std::uint64_t>(o.faults_injected));
  EXPECT_EQ(o.log_lines, 2 * o.failures);
}

TEST_F(PollerSoak, KeepsResidentMemoryFlat) {
  if (kSanitized) GTEST_SKIP() << "sanitizers keep freed memory in quarantine";
  const SoakOutcome& o = outcome();
  ASSERT_TRUE(o.complete) << "the soak stopped early";
  EXPECT_LE(o.rss_end - o.rss_warm, kRssSlackBytes);
}

void PollerSoak::soak(SoakOutcome& out) {
  const std::int64_t total = envNumber("LARKWIRE_SOAK_UPDATES", kDefaultUpdates);
  const auto seed = static_cast<std::uint64_t>(envNumber("LARKWIRE_SOAK_SEED", kDefaultSeed));
  std::printf("soak: %lld updates, seed %llu, queue %zu, bursts %d..%d\n", static_cast<long long>(total),
              static_cast<unsigned long long>(seed), kCapacity, kMinBurst, kMaxBurst);
  std::mt19937_64 rng(seed);

  std::atomic<std::uint64_t> log_lines{0};
  const testing::ScopedLogSink sink([&](std::string_view) { log_lines.fetch_add(1); });

  HttpOptions options;
  options.Timeout = kDeadline;
  options.MaxAnswerBytes = kCallerCap;
  auto bot = std::make_shared<BotAPI>(token(), client(options));
  UpdateConfig config = NewUpdate(0);
  config.Limit = 100;
  config.Timeout = 5;
  auto [poller, err] = Poller::start(
      bot, config, kCapacity,
      PollerTiming{.RetryPause = std::chrono::milliseconds{1}, .IdlePause = std::chrono::milliseconds{1}});
  ASSERT_FALSE(err) << err;
  UpdatesChannel updates = detail::ChannelAccess::make(poller);
  struct StopAtEnd {
    std::shared_ptr<Poller> p;
    ~StopAtEnd() { p->stop(); }
  } stop_at_end{poller};

  // The consumer checks that ids come one after another from the first pushed; it is
  // sometimes slow, and it tells the producer how far it got.
  std::mutex mutex;
  std::condition_variable progress;
  std::int64_t received = 0;
  std::int64_t first_id = 0;  // set before the consumer starts
  std::int64_t out_of_order = 0;
  std::int64_t rss_warm = 0;
  const std::int64_t warm_up = std::min<std::int64_t>(total / 10, 10'000);
  bool consumer_done = false;

  const std::vector<standin::Fault> faults = soakFaults();
  std::int64_t pushed = 0;
  std::int64_t faults_injected = 0;
  auto push = [&] {
    const std::int64_t id = server().PushUpdate(R"({"message":{"message_id":1,"text":"soak"}})");
    if (pushed == 0) first_id = id;
    EXPECT_EQ(id, first_id + pushed) << "the stand-in numbers updates one after another";
    ++pushed;
    return id;
  };
  push();

  std::thread consumer([&, consumer_seed = rng()] {
    std::mt19937_64 slow(consumer_seed);
    for (std::int64_t n = 0; n < total; ++n) {
      auto u = updates.ReceiveFor(kDeadline);
      {
        std::lock_guard lock(mutex);
        if (!u) break;
        if (u->UpdateID != first_id + n) ++out_of_order;
        received = n + 1;
        if (received == warm_up) rss_warm = residentBytes();
        if (received % 100 == 0 || received == total) progress.notify_all();
      }
      if (slow() % 4000 == 0) {
        // Pacing, not synchronisation: a slow consumer, so the poller fills the queue and
        // waits on it meanwhile. Nothing is awaited here.
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
      }
    }
    std::lock_guard lock(mutex);
    consumer_done = true;
    progress.notify_all();
  });

  std::uniform_int_distribution<int> burst_size(kMinBurst, kMaxBurst);
  std::uniform_int_distribution<std::size_t> pick_fault(0, faults.size() - 1);
  bool stalled = false;
  while (pushed < total && !stalled) {
    {
      // Keep the stand-in's backlog bounded: wait (not sleep) for the consumer to catch up.
      std::unique_lock lock(mutex);
      stalled = !progress.wait_for(lock, kDeadline, [&] { return consumer_done || pushed - received <= kWindow; });
      if (consumer_done) break;
    }
    if (rng() % 3 == 0) {
      EXPECT_FALSE(server().InjectFault(faults[pick_fault(rng)]));
      ++faults_injected;
    }
    const int n = static_cast<int>(std::min<std::int64_t>(burst_size(rng), total - pushed));
    for (int i = 0; i < n; ++i) push();
    server().ClearRequests();  // the record of requests would otherwise grow up to its cap
  }
  consumer.join();
  ASSERT_FALSE(stalled) << "the consumer stopped getting updates";

  // Nothing came twice and nothing is left over: the next update is a new one.
  server().ClearFaults();
  const std::int64_t last = push();
  auto next = updates.ReceiveFor(kDeadline);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->UpdateID, last);
  server().ClearRequests();
  const std::int64_t rss_end = residentBytes();

  std::printf(
      "soak: %lld of %lld updates delivered in order (%lld out of order), %lld faults injected, "
      "%llu failed polls, %llu polls\n",
      static_cast<long long>(received), static_cast<long long>(total), static_cast<long long>(out_of_order),
      static_cast<long long>(faults_injected), static_cast<unsigned long long>(poller->failures()),
      static_cast<unsigned long long>(poller->polls()));
  std::printf("soak: resident memory %.1f MiB after %lld updates of warm-up, %.1f MiB at the end (%+.1f MiB)\n",
              static_cast<double>(rss_warm) / (1 << 20), static_cast<long long>(warm_up),
              static_cast<double>(rss_end) / (1 << 20), static_cast<double>(rss_end - rss_warm) / (1 << 20));

  out = {.total = total,
         .received = received,
         .out_of_order = out_of_order,
         .faults_injected = faults_injected,
         .failures = poller->failures(),
         .log_lines = log_lines.load(),
         .rss_warm = rss_warm,
         .rss_end = rss_end,
         .complete = true};
}

}  // namespace
}  // namespace larkwire
