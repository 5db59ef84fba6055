// A conversation on a state store: steps through its states, moves that lose to another update,
// its data written and read back as stored text, and many threads moving one conversation.
#include <gtest/gtest.h>

#include <atomic>
#include <larkwire/dispatch.hpp>
#include <larkwire/updates_feed.hpp>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace conversation_test {

using larkwire::ErrorKind;
using larkwire::dispatch::Conversation;
using larkwire::dispatch::Field;
using larkwire::dispatch::MemoryStateStore;
using larkwire::dispatch::StateScope;
using larkwire::testing::IsError;
using std::chrono::milliseconds;

// The store keeps a state as its number, so Name is written as 0 and Age as 1; the stored texts in
// these tests depend on this order.
enum class Signup { Name, Age };

struct Person {
  std::string Name;
  std::int64_t Age = 0;
  // The names given here become the JSON keys and the pairs set their order, so renaming one makes
  // data stored under the old key read as missing.
  static auto Fields() { return std::tuple{Field("name", &Person::Name), Field("age", &Person::Age)}; }
};

// The text goes into the JSON without escaping, so it must hold no quotes or backslashes. Every
// update has the same ids apart from chat and user, which are what the conversation's key is built
// from.
larkwire::Update message(std::int64_t chat, std::int64_t user, std::string_view text = "hi") {
  auto update =
      larkwire::DecodeWebhookUpdate(R"({"update_id":1,"message":{"message_id":1,"date":1,"chat":{"id":)" +
                                    std::to_string(chat) + R"(,"type":"group"},"from":{"id":)" + std::to_string(user) +
                                    R"(,"is_bot":false,"first_name":"A"},"text":")" + std::string(text) + R"("}})");
  EXPECT_TRUE(update);
  return update ? *update : larkwire::Update{};
}

TEST(Conversation, MovesThroughItsStepsAndEnds) {
  MemoryStateStore store;
  Conversation<Signup, Person> signup{store, "signup"};
  const auto update = message(42, 7);

  // With nothing stored, Load reports no error and gives an inactive session that already has its
  // key; the first MoveTo from it starts the conversation.
  auto [fresh, err] = signup.Load(update);
  ASSERT_THAT(err, IsError({}));
  EXPECT_FALSE(fresh.Active());
  EXPECT_EQ(fresh.Key(), "conv:signup:chat:42:user:7");
  ASSERT_TRUE(fresh.MoveTo(Signup::Name).value);

  auto [asked, asked_err] = signup.Load(update);
  ASSERT_TRUE(asked.Active());
  EXPECT_EQ(asked.State(), Signup::Name);
  asked.Data().Name = "Ann";
  ASSERT_TRUE(asked.MoveTo(Signup::Age).value);
  // The exact stored text is pinned, as entries written by one build may be read by another. The
  // state Age appears as 1, and a member never set is written with its default.
  EXPECT_EQ(store.Get(asked.Key()).value.Value, R"({"state":1,"data":{"name":"Ann","age":0}})");

  auto [named, named_err] = signup.Load(update);
  EXPECT_EQ(named.State(), Signup::Age);
  EXPECT_EQ(named.Data().Name, "Ann");
  // Finishing removes the stored entry, so a new Load finds nothing and the store is empty, while
  // this session keeps its own copy of the data.
  auto [over, over_err] = named.Finish();
  EXPECT_TRUE(over);
  EXPECT_FALSE(named.Active());
  EXPECT_EQ(named.Data().Name, "Ann");  // still there for the last reply
  EXPECT_FALSE(signup.Load(update).value.Active());
  EXPECT_EQ(store.Size(), 0U);
}

// Two handlers of the same step (two processes, or two updates of one user under different
// dispatcher keys): the first move wins, the second is told and changes nothing.
TEST(Conversation, OnlyOneOfTwoLoadsOfAStepMovesIt) {
  MemoryStateStore store;
  Conversation<Signup, Person> signup{store, "signup"};
  const auto update = message(42, 7);
  ASSERT_TRUE(signup.Load(update).value.MoveTo(Signup::Name).value);

  // Both sessions are loaded before either moves, so they hold the same version. The first move
  // changes the stored version, and the second then no longer matches.
  auto first = signup.Load(update).value;
  auto second = signup.Load(update).value;
  first.Data().Name = "Ann";
  second.Data().Name = "Bob";
  EXPECT_TRUE(first.MoveTo(Signup::Age).value);
  // Losing is a normal outcome: the error is empty and the value is false. A handler must check
  // both to tell a lost move from a failed store.
  auto [moved, err] = second.MoveTo(Signup::Age);
  EXPECT_THAT(err, IsError({}));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(second.Finish().value);
  EXPECT_EQ(signup.Load(update).value.Data().Name, "Ann");

  // The winner goes on from the version it wrote.
  EXPECT_TRUE(first.MoveTo(Signup::Name).value);
  EXPECT_TRUE(first.Finish().value);
}

TEST(Conversation, BeginsAgainOverAnyStoredStep) {
  MemoryStateStore store;
  Conversation<Signup, Person> signup{store, "signup"};
  const auto update = message(42, 7);
  // Begin needs no session loaded by the caller and replaces whatever is stored. The second call
  // gives no data, so Ann's name must not survive it.
  ASSERT_TRUE(signup.Begin(update, Signup::Age, Person{.Name = "Ann"}).value);
  ASSERT_TRUE(signup.Begin(update, Signup::Name).value);
  auto [talk, err] = signup.Load(update);
  EXPECT_EQ(talk.State(), Signup::Name);
  EXPECT_EQ(talk.Data().Name, "");
  // Swaps in unreadable text under the current version. Begin must still succeed, as otherwise a
  // damaged entry would block its user from starting again.
  ASSERT_TRUE(store.CompareAndSet(talk.Key(), talk.Version(), "not json", milliseconds{0}).value.Stored);
  EXPECT_TRUE(signup.Begin(update, Signup::Name).value);
  EXPECT_THAT(signup.Load(update).error, IsError({}));
}

// A store that cannot be reached, as a networked one may not be.
class UnreachableStore final : public larkwire::dispatch::StateStore {
 public:
  // An empty entry comes back together with the error, so a caller that ignored the error would
  // take the failure for a missing key.
  larkwire::Result<larkwire::dispatch::StateEntry> Get(std::string_view /*key*/) override { return {{}, down()}; }
  larkwire::Result<larkwire::dispatch::StateSwap> CompareAndSet(std::string_view /*key*/, std::uint64_t /*expected*/,
                                                                std::string_view /*value*/,
                                                                milliseconds /*ttl*/) override {
    return {{}, down()};
  }
  larkwire::Result<bool> Delete(std::string_view /*key*/, std::uint64_t /*expected*/) override {
    return {false, down()};
  }

 private:
  static larkwire::Error down() { return larkwire::Error("state store: connection refused", ErrorKind::Transport); }
};

TEST(Conversation, PassesOnTheStoresFailures) {
  UnreachableStore store;
  Conversation<Signup, Person> signup{store, "signup"};
  const auto update = message(42, 7);
  // The store's kind and text are expected unchanged, so a caller can tell a transport failure
  // from unreadable data.
  const auto down = IsError({.kind = ErrorKind::Transport, .text = "state store: connection refused"});
  auto [talk, err] = signup.Load(update);
  EXPECT_THAT(err, down);
  EXPECT_FALSE(talk.Active());
  // A session that did not load moves nothing, and says why.
  const auto not_loaded = IsError({.kind = ErrorKind::Invalid, .text = "conversation: the session did not load"});
  EXPECT_THAT(talk.MoveTo(Signup::Age).error, not_loaded);
  EXPECT_THAT(talk.Finish().error, not_loaded);
  // Begin goes to the store itself and so reports the store's own error, unlike the session above,
  // which is refused because it never loaded.
  auto [begun, begin_err] = signup.Begin(update, Signup::Name);
  EXPECT_FALSE(begun);
  EXPECT_THAT(begin_err, down);
}

TEST(Conversation, KeepsUsersChatsAndNamesApart) {
  MemoryStateStore store;
  Conversation<Signup> a{store, "a"};
  // The colon in this name is written as %3A in the key. Unescaped, it would look like the colons
  // that separate the key's parts.
  Conversation<Signup> a_colon_b{store, "a:b"};
  Conversation<Signup> per_chat{store, "a", StateScope::Chat};
  // Only user 7 in chat 1 of conversation "a" is started. Each check below changes one thing, the
  // user, the chat, the name or the scope, and must find nothing.
  ASSERT_TRUE(a.Load(message(1, 7)).value.MoveTo(Signup::Age).value);
  EXPECT_FALSE(a.Load(message(1, 8)).value.Active());
  EXPECT_FALSE(a.Load(message(2, 7)).value.Active());
  EXPECT_FALSE(a_colon_b.Load(message(1, 7)).value.Active());
  EXPECT_FALSE(per_chat.Load(message(1, 7)).value.Active());
  EXPECT_EQ(a_colon_b.Load(message(1, 7)).value.Key(), "conv:a%3Ab:chat:1:user:7");

  auto [none, err] = a.Load(larkwire::Update{});
  EXPECT_THAT(err, IsError({.kind = ErrorKind::Invalid, .text = "conversation: the update names no chat and user"}));
}

TEST(Conversation, ExpiresWithItsStore) {
  std::atomic<std::int64_t> now_ms{0};
  // The store reads the time through this function, so the test moves the clock by changing now_ms
  // and does not have to sleep.
  MemoryStateStore store({.Clock = [&] { return std::chrono::steady_clock::time_point{} + milliseconds{now_ms}; }});
  Conversation<Signup> signup{store, "signup", StateScope::UserInChat, std::chrono::minutes{10}};
  ASSERT_TRUE(signup.Load(message(1, 1)).value.MoveTo(Signup::Name).value);
  // Ten minutes are 600000 ms: the entry is still there at 599999 and gone at 600000. The Load in
  // between does not extend its life.
  now_ms = 10 * 60 * 1000 - 1;
  EXPECT_TRUE(signup.Load(message(1, 1)).value.Active());
  now_ms += 1;
  EXPECT_FALSE(signup.Load(message(1, 1)).value.Active());
}

// The values leave gaps, and 200 does not fit a signed byte, so a reader that counts enumerators
// or narrows through a signed type would fail.
enum class Mood : std::uint8_t { Calm = 3, Bright = 200 };

struct Point {
  std::int64_t X = 0, Y = 0;
  static auto Fields() { return std::tuple{Field("x", &Point::X), Field("y", &Point::Y)}; }
};

// One member for each kind of value the data can hold. Unset stays empty while Maybe later holds
// an empty text, so the two must stay distinct when read back.
struct Everything {
  std::string Text;
  std::int64_t Big = 0;
  int Small = 0;
  double Ratio = 0;
  bool Flag = false;
  Mood Feeling = Mood::Calm;
  std::optional<std::string> Maybe;
  std::optional<std::int64_t> Unset;
  std::optional<Point> Where;
  static auto Fields() {
    return std::tuple{
        Field("text", &Everything::Text),   Field("big", &Everything::Big),     Field("small", &Everything::Small),
        Field("ratio", &Everything::Ratio), Field("flag", &Everything::Flag),   Field("feeling", &Everything::Feeling),
        Field("maybe", &Everything::Maybe), Field("unset", &Everything::Unset), Field("where", &Everything::Where)};
  }
};

TEST(Conversation, WritesAndReadsBackEveryKindOfData) {
  MemoryStateStore store;
  Conversation<std::string, Everything> talk{store, "all"};
  auto session = talk.Load(message(1, 1)).value;
  auto& d = session.Data();
  // The zero byte is added as a separate character because a literal would end there when turned
  // into a string. Control characters, quotes and multi-byte UTF-8 must all survive the escaping.
  d.Text = std::string("quote \" backslash \\ newline \n tab \t nul ") + '\0' + " \xC3\xA9 \xF0\x9F\x98\x80";
  // The lowest 64-bit value is the hard one: its magnitude is one more than the highest positive
  // value, and a reader going through double or negating a positive number could lose it.
  d.Big = std::numeric_limits<std::int64_t>::min();
  d.Small = -12;
  // 0.1 has no exact binary form, so the exact comparison below passes only if enough digits are
  // written to restore the same double.
  d.Ratio = 0.1;
  d.Flag = true;
  d.Feeling = Mood::Bright;
  d.Maybe = "";
  d.Where = Point{.X = -1, .Y = 2};
  ASSERT_TRUE(session.MoveTo("asking \"why\"").value);

  auto [back, err] = talk.Load(message(1, 1));
  ASSERT_THAT(err, IsError({}));
  EXPECT_EQ(back.State(), "asking \"why\"");
  EXPECT_EQ(back.Data().Text, d.Text);
  EXPECT_EQ(back.Data().Big, d.Big);
  EXPECT_EQ(back.Data().Small, -12);
  EXPECT_EQ(back.Data().Ratio, 0.1);
  EXPECT_TRUE(back.Data().Flag);
  EXPECT_EQ(back.Data().Feeling, Mood::Bright);
  EXPECT_EQ(back.Data().Maybe, std::optional<std::string>(""));
  EXPECT_FALSE(back.Data().Unset);
  ASSERT_TRUE(back.Data().Where);
  EXPECT_EQ(back.Data().Where->X, -1);
  EXPECT_EQ(back.Data().Where->Y, 2);

  // A number JSON cannot hold is refused before anything is written.
  back.Data().Ratio = std::numeric_limits<double>::infinity();
  auto [moved, inf_err] = back.MoveTo("next");
  EXPECT_FALSE(moved);
  EXPECT_THAT(inf_err, IsError({.kind = ErrorKind::Encode, .text = "conversation data: a number is not finite"}));
  EXPECT_EQ(talk.Load(message(1, 1)).value.State(), "asking \"why\"");
}

// The name and age are compared only when the error is empty, so the failing rows leave them at
// their defaults.
struct StoredCase {
  std::string_view what;
  std::string_view stored;
  std::string_view error;  // "" when it reads
  std::string_view name{};
  std::int64_t age = 0;
};

// Positions count bytes from 0. The object {"state":1} takes bytes 0 to 10, so the trailing x is
// at 11. In the nesting row the outer object is level 1 and the first bracket is at byte 15; the
// sixteenth, at byte 30, would open level 17.
constexpr StoredCase kStoredCases[] = {
    // Data written before a member existed, or after one was dropped, still reads.
    {"member missing", R"({"state":1,"data":{"name":"Ann"}})", "", "Ann", 0},
    {"member unknown", R"({"state":1,"data":{"age":30,"nick":[1,{"x":null}],"name":"Bo"}})", "", "Bo", 30},
    {"spaces and escapes", " { \"data\" : { \"name\" : \"\\u00e9\\ud83d\\ude00\\/\" } , \"state\" : 0 } ", "",
     "\xC3\xA9\xF0\x9F\x98\x80/", 0},
    {"not JSON", "name=Ann", "conversation data: stored text is not JSON: a value was expected at byte 0"},
    {"cut short", R"({"state":1,"data":{"name":"An)",
     "conversation data: stored text is not JSON: a text is not closed at byte 29"},
    {"trailing bytes", R"({"state":1}x)",
     "conversation data: stored text is not JSON: trailing bytes after the value at byte 11"},
    {"lone surrogate", R"({"state":1,"data":{"name":"\ud800"}})",
     "conversation data: stored text is not JSON: a lone surrogate at byte 33"},
    {"no state", R"({"data":{}})", "conversation data: stored text has no state"},
    {"state out of range", R"({"state":1e3})", "conversation data: state is not a whole number"},
    {"age a fraction", R"({"state":1,"data":{"age":1.5}})", "conversation data: data.age is not a whole number"},
    {"age beyond 64 bits", R"({"state":1,"data":{"age":9223372036854775808}})",
     "conversation data: data.age is not a whole number"},
    {"name a number", R"({"state":1,"data":{"name":5}})", "conversation data: data.name is not a text"},
    {"too deep", R"({"state":1,"x":[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]})",
     "conversation data: stored text is not JSON: nesting deeper than 16 levels at byte 30"},
};

TEST(Conversation, ReadsStoredTextStrictly) {
  for (const auto& c : kStoredCases) {
    SCOPED_TRACE(c.what);
    MemoryStateStore store;
    Conversation<Signup, Person> signup{store, "s"};
    const auto update = message(1, 1);
    const std::string key = signup.Load(update).value.Key();
    // Expecting version 0 means that the key must be absent, so the raw text is stored as a new
    // entry under the key the conversation itself uses.
    ASSERT_TRUE(store.CompareAndSet(key, 0, c.stored, milliseconds{0}).value.Stored);
    auto [session, err] = signup.Load(update);
    if (c.error.empty()) {
      EXPECT_THAT(err, IsError({}));
      EXPECT_TRUE(session.Active());
      EXPECT_EQ(session.Data().Name, c.name);
      EXPECT_EQ(session.Data().Age, c.age);
      continue;
    }
    EXPECT_THAT(err, IsError({.kind = ErrorKind::Decode, .text = std::string(c.error)}));
    // What cannot be read can be replaced: the session comes with the version it read.
    EXPECT_FALSE(session.Active());
    // The failed session still knows the version of the bad entry, so the move passes the version
    // check and writes readable text over it.
    EXPECT_TRUE(session.MoveTo(Signup::Name).value);
    EXPECT_THAT(signup.Load(update).error, IsError({}));
  }
}

// A burst of updates of one user handled on many threads at once: each handler loads, adds one
// and moves; a handler that lost loads again. No step is lost, none is counted twice.
TEST(Conversation, LosesNoStepUnderManyThreadsOnOneUser) {
  const int threads = 16;
  // Sanitized builds run much slower, so each thread takes fewer steps there.
  const int each = larkwire::testing::kSanitized ? 50 : 300;
  MemoryStateStore store;
  Conversation<Signup, std::int64_t> counter{store, "count"};
  const auto update = message(5, 5);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < each; ++i) {
        // The increment changes only this session's copy. After a lost move that copy is out of
        // date, so the whole step starts again from a fresh Load instead of repeating the move.
        for (;;) {
          auto [session, err] = counter.Load(update);
          if (err) {
            ++failures;
            return;
          }
          ++session.Data();
          // The state is the same on every move; it is the version check that makes one of several
          // competing increments win.
          auto [moved, move_err] = session.MoveTo(Signup::Age);
          if (move_err) {
            ++failures;
            return;
          }
          if (moved) break;
        }
      }
    });
  }
  // All threads must be joined before the total is read. It then has to be 16 * 300 = 4800, or 16
  // * 50 = 800 when sanitized; a lost step would make it lower and a double one higher.
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counter.Load(update).value.Data(), threads * each);
}

}  // namespace conversation_test
