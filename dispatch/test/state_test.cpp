// The in-memory state store: versions, compare-and-set, expiry, deletion, many threads on one
// key; and the keys of the state scopes, read from updates as the service sends them.
#include <gtest/gtest.h>

#include <atomic>
#include <larkwire/dispatch.hpp>
#include <larkwire/updates_feed.hpp>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace state_test {

using larkwire::ErrorKind;
using larkwire::dispatch::kAnyVersion;
using larkwire::dispatch::MemoryStateStore;
using larkwire::dispatch::StateScope;
using larkwire::testing::IsError;
using std::chrono::milliseconds;

// A clock a test moves by hand; readable from any thread.
struct HandClock {
  std::atomic<std::int64_t> ms{0};
  larkwire::dispatch::StateClock Clock() {
    return [this] { return std::chrono::steady_clock::time_point{} + milliseconds{ms.load()}; };
  }
};

// One step of a script run against one store: an operation and what it must give.
struct Step {
  enum Op { Get, Cas, Del, Advance } op;
  std::string_view key;
  std::uint64_t version = 0;  // Cas and Del: the expected version; Get: the version it must read
  std::string_view value{};   // Cas: the value; Get: the value it must read
  std::int64_t ms = 0;        // Cas: the expiry; Advance: how far the clock moves
  bool done = false;          // Cas: stored; Del: removed
  std::uint64_t got = 0;      // Cas: the version it reports
};

constexpr Step kScript[] = {
    {.op = Step::Get, .key = "a", .version = 0},
    {.op = Step::Cas, .key = "a", .version = 0, .value = "one", .done = true, .got = 1},
    // A second "create" loses to the first and is told the current version.
    {.op = Step::Cas, .key = "a", .version = 0, .value = "two", .done = false, .got = 1},
    {.op = Step::Cas, .key = "a", .version = 1, .value = "two", .done = true, .got = 2},
    // A writer that read version 1 has lost to the write of version 2.
    {.op = Step::Cas, .key = "a", .version = 1, .value = "stale", .done = false, .got = 2},
    {.op = Step::Get, .key = "a", .version = 2, .value = "two"},
    {.op = Step::Cas, .key = "b", .version = 0, .value = "", .done = true, .got = 3},  // an empty value is a value
    {.op = Step::Get, .key = "b", .version = 3, .value = ""},
    {.op = Step::Del, .key = "a", .version = 1, .done = false},
    {.op = Step::Get, .key = "a", .version = 2, .value = "two"},
    {.op = Step::Del, .key = "a", .version = 2, .done = true},
    {.op = Step::Del, .key = "a", .version = kAnyVersion, .done = false},
    {.op = Step::Get, .key = "a", .version = 0},
    // Written again after a delete, a key never gets back a version a handler may still hold.
    {.op = Step::Cas, .key = "a", .version = 2, .value = "ghost", .done = false, .got = 0},
    {.op = Step::Cas, .key = "a", .version = 0, .value = "again", .done = true, .got = 4},
    {.op = Step::Del, .key = "b", .version = kAnyVersion, .done = true},
    // Expiry: live until the moment it is due, gone from then on.
    {.op = Step::Cas, .key = "t", .version = 0, .value = "short", .ms = 100, .done = true, .got = 5},
    {.op = Step::Advance, .key = "", .ms = 99},
    {.op = Step::Get, .key = "t", .version = 5, .value = "short"},
    {.op = Step::Advance, .key = "", .ms = 1},
    {.op = Step::Get, .key = "t", .version = 0},
    {.op = Step::Cas, .key = "t", .version = 5, .value = "late", .done = false, .got = 0},
    // A value rewritten without expiry outlives the expiry its former value had.
    {.op = Step::Cas, .key = "k", .version = 0, .value = "brief", .ms = 50, .done = true, .got = 6},
    {.op = Step::Cas, .key = "k", .version = 6, .value = "kept", .ms = 0, .done = true, .got = 7},
    {.op = Step::Advance, .key = "", .ms = 1000000},
    {.op = Step::Get, .key = "k", .version = 7, .value = "kept"},
    {.op = Step::Get, .key = "a", .version = 4, .value = "again"},
    // And a rewrite with a new expiry takes its own, not the first one's.
    {.op = Step::Cas, .key = "k", .version = 7, .value = "ten", .ms = 10, .done = true, .got = 8},
    {.op = Step::Cas, .key = "k", .version = 8, .value = "thirty", .ms = 30, .done = true, .got = 9},
    {.op = Step::Advance, .key = "", .ms = 20},
    {.op = Step::Get, .key = "k", .version = 9, .value = "thirty"},
    {.op = Step::Advance, .key = "", .ms = 10},
    {.op = Step::Get, .key = "k", .version = 0},
    // Keys are bytes: a zero byte and a longer key are other keys.
    {.op = Step::Cas, .key = std::string_view("a\0b", 3), .version = 0, .value = "zero", .done = true, .got = 10},
    {.op = Step::Get, .key = "a", .version = 4, .value = "again"},
    {.op = Step::Get, .key = std::string_view("a\0b", 3), .version = 10, .value = "zero"},
};

TEST(MemoryStateStore, FollowsVersionsExpiryAndDeletes) {
  HandClock clock;
  MemoryStateStore store({.Clock = clock.Clock()});
  for (std::size_t i = 0; i < std::size(kScript); ++i) {
    const Step& s = kScript[i];
    SCOPED_TRACE("step " + std::to_string(i) + " on \"" + std::string(s.key) + "\"");
    switch (s.op) {
      case Step::Get: {
        auto [entry, err] = store.Get(s.key);
        ASSERT_THAT(err, IsError({}));
        EXPECT_EQ(entry.Version, s.version);
        EXPECT_EQ(entry.Value, s.value);
        break;
      }
      case Step::Cas: {
        auto [swap, err] = store.CompareAndSet(s.key, s.version, s.value, milliseconds{s.ms});
        ASSERT_THAT(err, IsError({}));
        EXPECT_EQ(swap.Stored, s.done);
        EXPECT_EQ(swap.Version, s.got);
        break;
      }
      case Step::Del: {
        auto [removed, err] = store.Delete(s.key, s.version);
        ASSERT_THAT(err, IsError({}));
        EXPECT_EQ(removed, s.done);
        break;
      }
      case Step::Advance:
        clock.ms += s.ms;
        break;
    }
  }
}

TEST(MemoryStateStore, RefusesAnEmptyKeyAndANegativeExpiry) {
  MemoryStateStore store;
  EXPECT_THAT(store.Get("").error, IsError({.kind = ErrorKind::Invalid, .text = "state store: the key is empty"}));
  EXPECT_THAT(store.CompareAndSet("", 0, "v", milliseconds{0}).error,
              IsError({.kind = ErrorKind::Invalid, .text = "state store: the key is empty"}));
  EXPECT_THAT(store.Delete("", kAnyVersion).error,
              IsError({.kind = ErrorKind::Invalid, .text = "state store: the key is empty"}));
  auto [swap, err] = store.CompareAndSet("k", 0, "v", milliseconds{-1});
  EXPECT_THAT(err, IsError({.kind = ErrorKind::Invalid, .text = "state store: the expiry is negative"}));
  EXPECT_FALSE(swap.Stored);
  EXPECT_EQ(store.Get("k").value.Version, 0U);
}

// Memory holds what is live: values that expired are gone even if nobody asks for them again.
TEST(MemoryStateStore, SweepsExpiredValues) {
  HandClock clock;
  MemoryStateStore store({.Clock = clock.Clock()});
  for (int i = 0; i < 1000; ++i) {
    auto [swap, err] = store.CompareAndSet("k" + std::to_string(i), 0, "v", milliseconds{i % 2 == 0 ? 10 : 20});
    ASSERT_TRUE(swap.Stored);
  }
  ASSERT_TRUE(store.CompareAndSet("forever", 0, "v", milliseconds{0}).value.Stored);
  EXPECT_EQ(store.Size(), 1001U);
  clock.ms = 10;
  EXPECT_EQ(store.Size(), 501U);
  clock.ms = 20;
  EXPECT_EQ(store.Size(), 1U);
}

// Many threads read, add one and compare-and-set the same key: every increment lands exactly
// once, as each lost race is seen and retried from a fresh read.
TEST(MemoryStateStore, LosesNoUpdateUnderManyWritersOfOneKey) {
  const int threads = 16;
  const int each = larkwire::testing::kSanitized ? 100 : 500;
  HandClock clock;
  MemoryStateStore store({.Clock = clock.Clock()});
  std::atomic<int> stored{0};
  std::atomic<int> conflicts{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        for (;;) {
          auto [entry, err] = store.Get("counter");
          if (err) {
            ++failures;
            return;
          }
          const long n = entry.Version == 0 ? 0 : std::stol(entry.Value);
          auto [swap, cas_err] = store.CompareAndSet("counter", entry.Version, std::to_string(n + 1), milliseconds{0});
          if (cas_err) {
            ++failures;
            return;
          }
          if (swap.Stored) break;
          ++conflicts;
        }
        ++stored;
        // Other keys come and go meanwhile, so sweeps run beside the writers.
        static_cast<void>(
            store.CompareAndSet("t" + std::to_string(t) + ":" + std::to_string(i), 0, "x", milliseconds{1}));
        if (t == 0) ++clock.ms;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(stored.load(), threads * each);
  auto [entry, err] = store.Get("counter");
  EXPECT_EQ(entry.Value, std::to_string(threads * each));
  RecordProperty("conflicts", conflicts.load());
}

larkwire::Update decode(std::string_view json) {
  auto update = larkwire::DecodeWebhookUpdate(json);
  EXPECT_TRUE(update) << json;
  return update ? *update : larkwire::Update{};
}

struct KeyCase {
  std::string_view what;
  std::string_view update;
  std::string_view chat, user, user_in_chat, topic;  // "" where the update names none
};

constexpr KeyCase kKeyCases[] = {
    {"private message",
     R"({"update_id":1,"message":{"message_id":5,"date":1,"chat":{"id":42,"type":"private"},"from":{"id":7,"is_bot":false,"first_name":"A"},"text":"hi"}})",
     "chat:42", "user:7", "chat:42:user:7", "chat:42:topic:0"},
    {"message in a forum topic",
     R"({"update_id":2,"message":{"message_id":5,"date":1,"message_thread_id":9,"is_topic_message":true,"chat":{"id":-1001,"type":"supergroup","is_forum":true},"from":{"id":7,"is_bot":false,"first_name":"A"},"text":"hi"}})",
     "chat:-1001", "user:7", "chat:-1001:user:7", "chat:-1001:topic:9"},
    // A reply in a group that is no forum carries a thread id too; it names no topic.
    {"reply thread outside a forum",
     R"({"update_id":3,"message":{"message_id":6,"date":1,"message_thread_id":4,"chat":{"id":-5,"type":"supergroup"},"from":{"id":8,"is_bot":false,"first_name":"B"},"text":"hi"}})",
     "chat:-5", "user:8", "chat:-5:user:8", "chat:-5:topic:0"},
    {"button pressed under a topic message",
     R"({"update_id":4,"callback_query":{"id":"q","chat_instance":"c","data":"x","from":{"id":7,"is_bot":false,"first_name":"A"},"message":{"message_id":5,"date":1,"message_thread_id":9,"is_topic_message":true,"chat":{"id":-1001,"type":"supergroup","is_forum":true},"text":"t"}}})",
     "chat:-1001", "user:7", "chat:-1001:user:7", "chat:-1001:topic:9"},
    {"channel post without a sender",
     R"({"update_id":5,"channel_post":{"message_id":5,"date":1,"chat":{"id":-100,"type":"channel"},"text":"hi"}})",
     "chat:-100", "", "", "chat:-100:topic:0"},
    {"empty update", R"({"update_id":6})", "", "", "", ""},
};

TEST(StateKey, NamesEachScopeWithoutCollisions) {
  for (const auto& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    const auto update = decode(c.update);
    const std::pair<StateScope, std::string_view> scopes[] = {{StateScope::Chat, c.chat},
                                                              {StateScope::User, c.user},
                                                              {StateScope::UserInChat, c.user_in_chat},
                                                              {StateScope::Topic, c.topic}};
    for (const auto& [scope, want] : scopes) {
      const auto key = larkwire::dispatch::StateKey(scope, update);
      if (want.empty()) {
        EXPECT_FALSE(key) << *key;
      } else {
        EXPECT_EQ(key.value_or("<none>"), want);
      }
    }
  }
}

}  // namespace state_test
