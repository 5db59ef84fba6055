// The dispatcher's scaling: handlers that wait 1 ms each (as a call to the service does)
// for updates of 1,000 chats, on 1 worker and on 16, fed through Offer as a program's source
// does, and taken from the stand-in by the dispatcher's own getUpdates loop. Prints the ratio
// of the one worker's time to the sixteen's for each (target >= 12) and fails a run in which
// two updates of one chat were ever handled at once.
//   dispatcher_bench [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "help.hpp"
#include "larkwire/dispatch.hpp"
#include "larkwire/updates_feed.hpp"

namespace {

// Times how long a dispatcher needs to run 3,000 short waiting handlers, with one worker and with
// sixteen. One benchmark body hands ready-decoded updates to the dispatcher through Offer; the
// other queues the same chats' messages on a local server and lets the dispatcher fetch them. Both
// share one handler object per run, which counts finished updates to wake the benchmark thread and
// tracks the highest overlap within a chat. Each iteration resets that count, starts a fresh
// dispatcher, waits for the last update and then stops it outside the timed span.
constexpr int kChats = 1000;
constexpr int kPerChat = 3;
constexpr auto kHandlerWait = std::chrono::milliseconds{1};

// Counts the handlers running per chat and the most ever seen at once in one chat.
class WaitingHandling final : public larkwire::dispatch::Handling {
 public:
  // Dereferences Message and Chat unchecked, which holds because Kinds asks for "message" alone
  // and both feeds give every message a chat.
  void Handle(const larkwire::BotAPI& /*bot*/, const larkwire::Update& update) override {
    // The chat's ID is used directly as an index without a bounds check, so the feeds must keep
    // IDs within 0 to kChats - 1.
    std::atomic<int>& busy = busy_[static_cast<std::size_t>(update.Message->Chat->ID)];
    const int now = ++busy;
    int most = most_.load();
    // Raises the maximum without a lock. A failed exchange reloads most, so with now = 2 and most
    // = 1 the loop either stores 2 or ends once another thread has stored 2 or more.
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(kHandlerWait);
    // Comes before the count of finished updates, so every chat's counter is back at 0 by the time
    // awaitAll returns.
    --busy;
    if (++done_ == target_) {
      // Taking the mutex before notifying closes the gap between the waiter's check of done_ and
      // its going to sleep; without it the single wake-up could fall there and be lost.
      std::lock_guard lock(mutex_);
      all_done_.notify_all();
    }
  }
  std::vector<std::string> Kinds() const override { return {"message"}; }

  // Call it only while no handler runs: target_ is a plain int that the workers read. most_ is
  // left alone, so an overlap in any iteration still shows after the last one.
  void reset(int target) {
    done_ = 0;
    target_ = target;
  }
  void awaitAll() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return done_.load() >= target_; });
  }
  int most() const { return most_.load(); }

 private:
  // Atomics can be neither copied nor moved, so the vector gets its full size here and cannot grow
  // later.
  std::vector<std::atomic<int>> busy_ = std::vector<std::atomic<int>>(kChats);
  std::atomic<int> most_{0};
  std::atomic<int> done_{0};
  int target_ = 0;
  std::mutex mutex_;
  std::condition_variable all_done_;
};

// The updates, interleaved: each chat's first, then each chat's second, ...
const std::vector<larkwire::Update>& updates() {
  static const std::vector<larkwire::Update> all = [] {
    std::vector<larkwire::Update> out;
    for (int seq = 0; seq < kPerChat; ++seq) {
      for (int chat = 0; chat < kChats; ++chat) {
        // IDs run from 1 to 3,000 without repeats: seq 1 and chat 5 give 1 * 1000 + 5 + 1 = 1006.
        const std::string json = R"({"update_id":)" + std::to_string(seq * kChats + chat + 1) +
                                 R"(,"message":{"message_id":1,"date":1,"chat":{"id":)" + std::to_string(chat) +
                                 R"(,"type":"private"},"text":"x"}})";
        out.push_back(*larkwire::DecodeWebhookUpdate(json));
      }
    }
    return out;
  }();
  return all;
}

void dispatchAll(benchmark::State& state, std::size_t workers) {
  auto bot = std::make_shared<larkwire::BotAPI>(larkwire::bench::madeUpToken(),
                                                std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{}));
  // Declared before the dispatcher, so it outlives it on every path, the early returns included.
  WaitingHandling handling;
  for (auto _ : state) {
    larkwire::dispatch::Dispatcher dispatcher(bot, handling, {.Workers = workers, .PollWithoutSource = false});
    handling.reset(static_cast<int>(updates().size()));
    if (dispatcher.Start()) {
      state.SkipWithError("the dispatcher did not start");
      return;
    }
    // One deadline serves all the Offer calls of an iteration. A single worker needs at least 3 s
    // for 3,000 waits of 1 ms, well inside it.
    const auto far = std::chrono::steady_clock::now() + std::chrono::minutes{10};
    for (const larkwire::Update& u : updates()) {
      if (!dispatcher.Offer(u, {}, far)) {
        state.SkipWithError("an update was refused");
        return;
      }
    }
    handling.awaitAll();
    state.PauseTiming();
    if (dispatcher.Stop()) {
      state.SkipWithError("the stop failed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(updates().size()));
  state.counters["most_at_once_in_one_chat"] = handling.most();
  // Any handled update raises the peak to at least 1, so 2 or more means an overlap and 0 means
  // that nothing was handled.
  if (handling.most() != 1) {
    state.SkipWithError("two updates of one chat were handled at once");
  }
}

// The same updates pushed to the stand-in and taken by the dispatcher's own getUpdates loop.
void pollAll(benchmark::State& state, std::size_t workers) {
  const std::string token = larkwire::bench::madeUpToken();
  auto server = larkwire::bench::startStandin(token);
  if (!server) {
    state.SkipWithError("the stand-in did not start");
    return;
  }
  auto [bot, err] = larkwire::NewBotAPIWithClient(
      token, std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = server->BaseURL()}));
  if (err) {
    state.SkipWithError("getMe failed");
    return;
  }
  WaitingHandling handling;
  for (auto _ : state) {
    // Filling the queue and building the dispatcher stay untimed; the clock resumes just before
    // Start, with all 3,000 messages already waiting.
    state.PauseTiming();
    for (int seq = 0; seq < kPerChat; ++seq) {
      for (int chat = 0; chat < kChats; ++chat) {
        server->PushUpdate(R"({"message":{"message_id":1,"date":1,"chat":{"id":)" + std::to_string(chat) +
                           R"(,"type":"private"},"text":"x"}})");
      }
    }
    handling.reset(kChats * kPerChat);
    larkwire::dispatch::Dispatcher dispatcher(bot, handling, {.Workers = workers});
    state.ResumeTiming();
    if (dispatcher.Start()) {
      state.SkipWithError("the dispatcher did not start");
      return;
    }
    handling.awaitAll();
    state.PauseTiming();
    if (dispatcher.Stop()) {
      state.SkipWithError("the stop failed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChats * kPerChat);
  state.counters["most_at_once_in_one_chat"] = handling.most();
  if (handling.most() != 1) {
    state.SkipWithError("two updates of one chat were handled at once");
  }
}

void BM_DispatchOneWorker(benchmark::State& state) { dispatchAll(state, 1); }
void BM_DispatchSixteenWorkers(benchmark::State& state) { dispatchAll(state, 16); }
void BM_PolledOneWorker(benchmark::State& state) { pollAll(state, 1); }
void BM_PolledSixteenWorkers(benchmark::State& state) { pollAll(state, 16); }

// One iteration already takes 3 s or more on one worker, while sixteen could finish in about 188
// ms (3,000 / 16), hence their three iterations. Real time is needed because sleeping handlers use
// almost no CPU time.
BENCHMARK(BM_DispatchOneWorker)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  larkwire::bench::withFastestRun(b);
});
BENCHMARK(BM_DispatchSixteenWorkers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  larkwire::bench::withFastestRun(b);
});

BENCHMARK(BM_PolledOneWorker)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  larkwire::bench::withFastestRun(b);
});
BENCHMARK(BM_PolledSixteenWorkers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  larkwire::bench::withFastestRun(b);
});

}  // namespace

int main(int argc, char** argv) {
  if (larkwire::bench::answeredHelp(
          argc, argv,
          "usage: dispatcher_bench [GOOGLE BENCHMARK FLAGS]\n\n"
          "The dispatcher's scaling: 3,000 updates of 1,000 chats whose handlers wait 1 ms each, on 1\n"
          "worker and on 16; handed over with Offer (DispatchOneWorker, DispatchSixteenWorkers) and\n"
          "taken from a stand-in on loopback by the dispatcher's own getUpdates loop (PolledOneWorker,\n"
          "PolledSixteenWorkers). Prints the ratio of one worker's time to sixteen's for each (target\n"
          "at least 12); a run in which two updates of one chat were handled at once fails.\n")) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Each entry names the slower benchmark first, then the faster one, as registered above;
  // renaming a benchmark function means changing its string here too. Perfect scaling would give a
  // ratio of 16.
  larkwire::bench::RatioReporter reporter({
      {"dispatch 1 worker/16 workers time per 3,000 updates of 1,000 chats, 1 ms handlers (scaling)",
       "BM_DispatchOneWorker", "BM_DispatchSixteenWorkers", " (target >= 12)"},
      {"dispatch through getUpdates 1 worker/16 workers time per 3,000 updates of 1,000 chats (scaling)",
       "BM_PolledOneWorker", "BM_PolledSixteenWorkers", " (target >= 12)"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
