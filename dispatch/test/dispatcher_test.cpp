// The dispatcher against the stand-in: updates pushed to it, polled by the dispatcher's own
// getUpdates loop or posted to its webhook receiver, handled on the pool in each key's order,
// and confirmed to the service only once finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <larkwire/dispatch.hpp>
#include <larkwire/helpers.hpp>
#include <larkwire/updates_feed.hpp>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "test_support.hpp"

namespace larkwire::dispatch {
namespace dispatcher_test {

using namespace std::chrono_literals;
using larkwire::testing::eventually;
using larkwire::testing::HasError;
constexpr auto kPatience = 20s;  // only a failing test waits this long

// A handling made of a function, for the kinds given.
class FnHandling final : public Handling {
 public:
  explicit FnHandling(std::function<void(const Update&)> fn, std::vector<std::string> kinds = {"message"})
      : fn_(std::move(fn)), kinds_(std::move(kinds)) {}
  void Handle(const BotAPI& /*bot*/, const Update& update) override { fn_(update); }
  std::vector<std::string> Kinds() const override { return kinds_; }

 private:
  std::function<void(const Update&)> fn_;
  std::vector<std::string> kinds_;
};

// Holds handlers until opened.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits until opened; false after kPatience.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A message update's JSON in chat `chat` from user `user` whose text is `text`.
std::string messageJSON(std::int64_t chat, std::int64_t user, const std::string& text) {
  return R"({"message":{"message_id":1,"date":1,"chat":{"id":)" + std::to_string(chat) +
         R"(,"type":"private","first_name":"A"},"from":{"id":)" + std::to_string(user) +
         R"(,"is_bot":false,"first_name":"A"},"text":")" + text + R"("}})";
}

Update decoded(const std::string& json) {
  std::optional<Update> u = DecodeWebhookUpdate(R"({"update_id":1,)" + json.substr(1));
  EXPECT_TRUE(u) << json;
  return u ? *u : Update{};
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = larkwire::testing::randomToken();
    auto [server, err] = standin::Server::Start({.Token = token_});
    ASSERT_FALSE(err) << err;
    server_ = std::move(server);
    auto client = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server_->BaseURL(), .CAFile = server_->CAFile()});
    auto [bot, bot_err] = NewBotAPIWithClient(token_, client);
    ASSERT_FALSE(bot_err) << bot_err;
    bot_ = bot;
  }

  std::int64_t push(std::int64_t chat, const std::string& text) {
    const std::int64_t id = server_->PushUpdate(messageJSON(chat, chat, text));
    EXPECT_GT(id, 0);
    return id;
  }

  bool pending(std::int64_t id) const {
    const auto ids = server_->PendingUpdateIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  // The allowed_updates of the last getUpdates call that carried them.
  std::string lastAllowedUpdates() const {
    std::string last;
    for (const auto& call : server_->Calls()) {
      if (call.Method == "getUpdates" && !call.Param("allowed_updates").empty()) last = call.Param("allowed_updates");
    }
    return last;
  }

  std::string token_;
  std::unique_ptr<standin::Server> server_;
  std::shared_ptr<BotAPI> bot_;
};

TEST(DispatchKeys, ComeFromTheChatAndTheUser) {
  const std::string in_chat = messageJSON(-100, 7, "hi");
  const std::string press =
      R"({"callback_query":{"id":"q","from":{"id":8,"is_bot":false,"first_name":"B"},"chat_instance":"i"}})";
  const std::string neither =
      R"({"poll":{"id":"p","question":"?","options":[],"total_voter_count":0,"is_closed":false,"is_anonymous":true,"type":"regular","allows_multiple_answers":false}})";
  struct Case {
    const char* name;
    KeyFunction key;
    std::optional<std::string> chat, press, neither;
  };
  const Case cases[] = {
      {"chat", KeyByChat, "c-100", std::nullopt, std::nullopt},
      {"user", KeyByUser, "u7", "u8", std::nullopt},
      {"chat and user", KeyByChatAndUser, "c-100u7", "u8", std::nullopt},
      {"chat or user", KeyByChatOrUser, "c-100", "u8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key(decoded(in_chat)), c.chat);
    EXPECT_EQ(c.key(decoded(press)), c.press);
    EXPECT_EQ(c.key(decoded(neither)), c.neither);
  }
}

// 1,000 chats of 20 updates each, pushed interleaved: each chat's in its order, one at a time,
// none twice, none lost, and chats at the same time.
TEST_F(DispatcherTest, KeepsEachChatInOrderAndRunsChatsConcurrently) {
  const int chats = larkwire::testing::kSanitized ? 200 : 1000;
  constexpr int kPerChat = 20;
  for (int seq = 0; seq < kPerChat; ++seq) {
    for (int chat = 1; chat <= chats; ++chat) push(chat, std::to_string(chat) + ":" + std::to_string(seq));
  }
  std::mutex mutex;
  std::map<std::int64_t, std::vector<int>> seen;  // chat -> sequence numbers, as handled
  std::map<std::int64_t, int> busy;               // chat -> handlers running now
  int most_in_one_chat = 0;
  std::atomic<int> total{0};
  std::condition_variable other_started;
  bool other_chat_started = false;
  FnHandling handling([&](const Update& u) {
    const std::string& text = u.Message->Text;
    const std::int64_t chat = std::stoll(text.substr(0, text.find(':')));
    const int seq = std::stoi(text.substr(text.find(':') + 1));
    {
      std::lock_guard lock(mutex);
      most_in_one_chat = std::max(most_in_one_chat, ++busy[chat]);
      seen[chat].push_back(seq);
      if (chat != 1) {
        other_chat_started = true;
        other_started.notify_all();
      }
    }
    if (chat == 1 && seq == 0) {
      // Chat 1's first update holds on until another chat's handler has started beside it.
      std::unique_lock lock(mutex);
      EXPECT_TRUE(other_started.wait_for(lock, kPatience, [&] { return other_chat_started; }));
    }
    {
      std::lock_guard lock(mutex);
      --busy[chat];
    }
    ++total;
  });
  Dispatcher dispatcher(bot_, handling, {.Workers = 16});
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return total.load() >= chats * kPerChat; }, 120s));
  EXPECT_FALSE(dispatcher.Stop());

  std::lock_guard lock(mutex);
  EXPECT_EQ(most_in_one_chat, 1);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(chats));
  std::vector<int> in_order(kPerChat);
  for (int i = 0; i < kPerChat; ++i) in_order[i] = i;
  for (const auto& [chat, seqs] : seen) ASSERT_EQ(seqs, in_order) << "chat " << chat;
  EXPECT_EQ(total.load(), chats * kPerChat);
  const DispatchFigures f = dispatcher.Figures();
  EXPECT_EQ(f.Handled, static_cast<std::uint64_t>(chats * kPerChat));
  EXPECT_EQ(f.InFlight + f.Waiting + f.Failed + f.Returned, 0u);
  EXPECT_TRUE(server_->PendingUpdateIDs().empty());  // all finished, all confirmed
}

// A stop while a handler is stuck: what finished is confirmed, nothing at or above the stuck
// update is, and a new dispatcher on the same service handles every update not finished.
TEST_F(DispatcherTest, AStopConfirmsOnlyWhatFinishedAndTheRestComesAgain) {
  std::vector<std::int64_t> ids;
  for (int seq = 0; seq < 10; ++seq) {
    for (int chat = 1; chat <= 10; ++chat) ids.push_back(push(chat, std::to_string(chat) + ":" + std::to_string(seq)));
  }
  const std::string stuck_text = "3:4";
  std::mutex mutex;
  std::multiset<std::int64_t> finished;
  std::condition_variable progress;
  Gate gate;
  bool stuck_started = false;
  std::int64_t stuck_id = 0;
  FnHandling first([&](const Update& u) {
    if (u.Message->Text == stuck_text) {
      {
        std::lock_guard lock(mutex);
        stuck_started = true;
        stuck_id = u.UpdateID;
        progress.notify_all();
      }
      EXPECT_TRUE(gate.wait());
      return;  // finishes after the stop: too late to count
    }
    std::lock_guard lock(mutex);
    finished.insert(u.UpdateID);
    progress.notify_all();
  });
  auto dispatcher = std::make_unique<Dispatcher>(bot_, first, DispatcherOptions{.Workers = 4, .StopDeadline = 100ms});
  ASSERT_FALSE(dispatcher->Start());
  {
    // Every other chat runs to its end; chat 3 waits behind its stuck update.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(progress.wait_for(lock, kPatience, [&] { return stuck_started && finished.size() >= 90 + 4; }));
  }
  // Were the process killed now, the service would deliver the stuck update again: the offset
  // never passes an unfinished update, stop or no stop.
  EXPECT_TRUE(pending(stuck_id));
  const Error err = dispatcher->Stop();
  EXPECT_THAT(err,
              HasError("dispatch: 6 updates were not finished by the stop deadline; they were given back unconfirmed"));
  EXPECT_EQ(dispatcher->Figures().Returned, 6u);
  std::set<std::int64_t> unfinished;
  {
    std::lock_guard lock(mutex);
    for (std::int64_t id : ids) {
      if (!finished.count(id)) unfinished.insert(id);
    }
  }
  ASSERT_EQ(unfinished.size(), 6u);
  // The service's offset stopped at the lowest unfinished update: it and every update after
  // it are still pending (those finished among them too: an offset confirms all below it),
  // and everything before it is confirmed.
  const std::int64_t lowest = *unfinished.begin();
  std::vector<std::int64_t> from_lowest;
  for (std::int64_t id : ids) {
    if (id >= lowest) from_lowest.push_back(id);
  }
  EXPECT_EQ(server_->PendingUpdateIDs(), from_lowest);
  gate.open();
  dispatcher.reset();

  FnHandling second([&](const Update& u) {
    std::lock_guard lock(mutex);
    finished.insert(u.UpdateID);
    progress.notify_all();
  });
  // At least once; twice only for what finished after the lowest unfinished one.
  const auto expected = [&](std::int64_t id) { return id < lowest || unfinished.count(id) ? 1u : 2u; };
  Dispatcher again(bot_, second, {.Workers = 4});
  ASSERT_FALSE(again.Start());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(progress.wait_for(lock, kPatience, [&] {
      return std::all_of(ids.begin(), ids.end(), [&](std::int64_t id) { return finished.count(id) >= expected(id); });
    }));
  }
  EXPECT_FALSE(again.Stop());
  std::lock_guard lock(mutex);
  for (std::int64_t id : ids) EXPECT_EQ(finished.count(id), expected(id)) << id;
  EXPECT_TRUE(server_->PendingUpdateIDs().empty());
}

// Runs the crash helper against the stand-in; its pid and the read end of its standard output.
std::pair<pid_t, int> spawnCrashHelper(const standin::Server& server, const std::string& token, int crash_after) {
  std::vector<std::string> env_texts = {"LARKWIRE_BOT_TOKEN=" + token, "LARKWIRE_API_URL=" + server.BaseURL(),
                                        "LARKWIRE_CA_FILE=" + server.CAFile(),
                                        "LARKWIRE_CRASH_AFTER=" + std::to_string(crash_after)};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("LARKWIRE_")) envp.push_back(*e);
  }
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  int output[2];
  if (::pipe(output) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addclose(&actions, output[1]);
  std::string path = LARKWIRE_DISPATCH_CRASH_HELPER;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  return {pid, output[0]};
}

// A process killed inside a handler: what it had not finished is still with the service, and
// a new dispatcher handles it.
TEST_F(DispatcherTest, AProcessKilledInAHandlerLosesNothing) {
  std::vector<std::int64_t> ids;
  std::int64_t crash_id = 0;
  for (int seq = 0; seq < 5; ++seq) {
    for (int chat = 1; chat <= 10; ++chat) {
      const bool crash = chat == 4 && seq == 2;
      ids.push_back(push(chat, crash ? "crash" : std::to_string(chat) + ":" + std::to_string(seq)));
      if (crash) crash_id = ids.back();
    }
  }
  // Chat 4's last two wait behind the crash; the 47 others finish before it kills the process.
  auto [pid, output] = spawnCrashHelper(*server_, token_, 47);
  ASSERT_GT(pid, 0);
  auto read_all = std::async(std::launch::async, [fd = output] {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  });
  auto status = std::async(std::launch::async, [pid = pid] {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return st;
  });
  if (status.wait_for(kPatience) != std::future_status::ready) {
    ::kill(pid, SIGKILL);
    FAIL() << "the helper did not end";
  }
  const int st = status.get();
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "status " << st;
  std::multiset<std::int64_t> finished;
  std::istringstream lines(read_all.get());
  for (std::int64_t id; lines >> id;) finished.insert(id);
  ASSERT_EQ(finished.size(), 47u);

  const std::vector<std::int64_t> left = server_->PendingUpdateIDs();
  // The offset never passed the unfinished update (what finished after the last poll was not
  // confirmed yet either, and comes again too).
  ASSERT_FALSE(left.empty());
  EXPECT_LE(left.front(), crash_id);
  for (std::int64_t id : ids) {
    if (!finished.count(id)) {
      EXPECT_TRUE(pending(id)) << id;
    }
  }
  std::atomic<std::size_t> handled{0};
  FnHandling again([&](const Update&) { ++handled; });
  Dispatcher dispatcher(bot_, again);
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return handled.load() == left.size(); }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_TRUE(server_->PendingUpdateIDs().empty());
}

// A full dispatcher stops polling: no getUpdates asks for more than the bound leaves room for,
// and nothing is confirmed while the handlers hold the updates.
TEST_F(DispatcherTest, TheBoundHoldsThePollerBack) {
  constexpr int kUpdates = 40;
  for (int i = 0; i < kUpdates; ++i) push(i + 1, "u");
  Gate gate;
  std::atomic<int> done{0};
  FnHandling handling([&](const Update&) {
    EXPECT_TRUE(gate.wait());
    ++done;
  });
  // One worker, so updates finish in the order they came and the poller holds only unfinished
  // ones: each poll may ask for exactly what it holds plus the room left.
  Dispatcher dispatcher(bot_, handling, {.Workers = 1, .MaxPending = 4});
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return dispatcher.Figures().Waiting == 3; }, kPatience));
  EXPECT_EQ(dispatcher.Figures().InFlight, 1u);
  EXPECT_EQ(server_->PendingUpdateIDs().size(), static_cast<std::size_t>(kUpdates));
  gate.open();
  ASSERT_TRUE(eventually([&] { return done.load() == kUpdates; }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  for (const auto& call : server_->Calls()) {
    if (call.Method == "getUpdates" && !call.Param("limit").empty()) {
      EXPECT_LE(std::stoi(call.Param("limit")), 4) << "offset " << call.Param("offset");
    }
  }
  EXPECT_TRUE(server_->PendingUpdateIDs().empty());
}

TEST_F(DispatcherTest, AHandlingThatThrowsDoesNotStopThePool) {
  constexpr int kUpdates = 20;
  for (int i = 0; i < kUpdates; ++i) push(1 + i % 3, std::to_string(i));
  std::atomic<int> calls{0};
  FnHandling handling([&](const Update& u) {
    ++calls;
    if (std::stoi(u.Message->Text) % 2 == 0) throw std::runtime_error("boom");
  });
  larkwire::testing::LogCapture log;
  Dispatcher dispatcher(bot_, handling, {.Workers = 2});
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(
      eventually([&] { return dispatcher.Figures().Handled + dispatcher.Figures().Failed == kUpdates; }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_EQ(calls.load(), kUpdates);
  EXPECT_EQ(dispatcher.Figures().Failed, kUpdates / 2u);
  EXPECT_EQ(dispatcher.Figures().Handled, kUpdates / 2u);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("threw: boom") != std::string::npos; }),
            kUpdates / 2);
  EXPECT_TRUE(server_->PendingUpdateIDs().empty());  // a failed update is done with, not delivered again
}

TEST_F(DispatcherTest, AFailedPollIsLoggedAndPolledAgain) {
  ASSERT_FALSE(server_->InjectFault({.Method = "getUpdates", .Send = standin::faults::Answer{.Status = 502}}));
  const std::int64_t id = push(1, "after the failure");
  std::atomic<int> handled{0};
  FnHandling handling([&](const Update&) { ++handled; });
  larkwire::testing::LogCapture log;
  Dispatcher dispatcher(bot_, handling);
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return handled.load() == 1; }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_FALSE(pending(id));
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front(), ::testing::HasSubstr("dispatch: getUpdates failed: Bad Gateway; polling again in 500 ms"));
}

TEST_F(DispatcherTest, AStopWithTheServiceGoneSaysWhatWasNotConfirmed) {
  push(1, "one");
  std::atomic<int> handled{0};
  FnHandling handling([&](const Update&) { ++handled; });
  larkwire::testing::LogCapture log;  // the failed polls are logged
  Dispatcher dispatcher(bot_, handling);
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return handled.load() == 1; }, kPatience));
  server_->Stop();
  const Error err = dispatcher.Stop();
  EXPECT_THAT(err.message(), ::testing::StartsWith("dispatch: the finished updates could not be confirmed to the "
                                                   "service (they will come again): "));

  // With nothing finished since the service last heard an offset, there is nothing to tell.
  auto [idle_server, server_err] = standin::Server::Start({.Token = token_});
  ASSERT_FALSE(server_err) << server_err;
  auto client =
      std::make_shared<HttpClient>(HttpOptions{.BaseURL = idle_server->BaseURL(), .CAFile = idle_server->CAFile()});
  auto [idle_bot, bot_err] = NewBotAPIWithClient(token_, client);
  ASSERT_FALSE(bot_err) << bot_err;
  Dispatcher idle(idle_bot, handling);
  ASSERT_FALSE(idle.Start());
  ASSERT_TRUE(idle_server->AwaitPolls(1, kPatience));
  idle_server->Stop();
  EXPECT_FALSE(idle.Stop());
}

TEST_F(DispatcherTest, AsksForTheKindsTheHandlingHandles) {
  FnHandling handling([](const Update&) {}, {"message", "chat_member", "message_reaction", "message"});
  Dispatcher dispatcher(bot_, handling);
  EXPECT_EQ(dispatcher.AllowedUpdates(), (std::vector<std::string>{"message", "chat_member", "message_reaction"}));
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(server_->AwaitPolls(1, kPatience));
  // The service makes chat_member updates for this bot now, and they reach the handling.
  EXPECT_GT(
      server_->PushUpdate(
          "chat_member",
          R"({"chat":{"id":-1001000000001,"type":"supergroup","title":"G"},"from":{"id":5,"is_bot":false,"first_name":"E"},"date":1,)"
          R"("old_chat_member":{"status":"left","user":{"id":5,"is_bot":false,"first_name":"E"}},)"
          R"("new_chat_member":{"status":"member","user":{"id":5,"is_bot":false,"first_name":"E"}}})"),
      0);
  ASSERT_TRUE(eventually([&] { return dispatcher.Figures().Handled == 1; }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_EQ(lastAllowedUpdates(), R"(["message","chat_member","message_reaction"])");
  EXPECT_TRUE(dispatcher.MissingKinds().empty());
}

TEST_F(DispatcherTest, AHandlingOfEveryKindAsksForEveryKind) {
  FnHandling handling([](const Update&) {}, {});
  Dispatcher dispatcher(bot_, handling);
  const auto kinds = dispatcher.AllowedUpdates();
  EXPECT_EQ(kinds.size(), 25u);
  for (const char* k : {"message", "chat_member", "message_reaction", "message_reaction_count", "managed_bot"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << k;
  }
}

TEST_F(DispatcherTest, TellsTheProgramWhenItsOwnListLeavesOutAKindItHandles) {
  struct Case {
    const char* name;
    std::vector<std::string> handled, chosen, missing;
  };
  const Case cases[] = {
      {"covered", {"message", "callback_query"}, {"callback_query", "message", "poll"}, {}},
      {"one left out", {"message", "callback_query"}, {"message"}, {"callback_query"}},
      // An empty list is the service's default, which leaves these out.
      {"empty list",
       {"message", "chat_member", "message_reaction_count"},
       {},
       {"chat_member", "message_reaction_count"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FnHandling handling([](const Update&) {}, c.handled);
    Dispatcher dispatcher(bot_, handling);
    larkwire::testing::LogCapture log;
    EXPECT_EQ(dispatcher.CheckAllowedUpdates(c.chosen), c.missing);
    EXPECT_EQ(dispatcher.MissingKinds(), c.missing);
    EXPECT_EQ(log.lines().size(), c.missing.empty() ? 0u : 1u);
  }

  // A poller given its own list tells the same, through the log and MissingKinds.
  FnHandling handling([](const Update&) {}, {"message", "callback_query"});
  Dispatcher dispatcher(bot_, handling);
  ASSERT_FALSE(dispatcher.AddSource(std::make_shared<PollingSource>(PollingOptions{.AllowedUpdates = {{"message"}}})));
  larkwire::testing::LogCapture log;
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(server_->AwaitPolls(1, kPatience));
  EXPECT_EQ(dispatcher.MissingKinds(), std::vector<std::string>{"callback_query"});
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front(), ::testing::HasSubstr("dispatch: warning: the allowed_updates chosen leave out "
                                                  "callback_query, which the handling handles"));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_EQ(lastAllowedUpdates(), R"(["message"])");
}

// A program's own updates: per-key order, the bound pushing back on Offer, the figures, and
// what is given back at a stop.
TEST(DispatcherOffer, PushesBackAndCountsWhatWaitsPerKey) {
  auto bot = std::make_shared<BotAPI>("1:x", std::make_shared<HttpClient>(HttpOptions{}));
  Gate gate;
  FnHandling handling([&](const Update&) { EXPECT_TRUE(gate.wait()); });
  Dispatcher dispatcher(bot, handling,
                        {.Workers = 4, .MaxPending = 5, .StopDeadline = 50ms, .PollWithoutSource = false});
  const auto now = [] { return std::chrono::steady_clock::now(); };
  EXPECT_FALSE(dispatcher.Offer(decoded(messageJSON(1, 1, "a")), {}, now()));  // not started
  ASSERT_FALSE(dispatcher.Start());

  std::mutex mutex;
  std::vector<std::pair<std::string, Finish>> acks;
  const auto offer = [&](std::int64_t chat, const std::string& text) {
    return dispatcher.Offer(
        decoded(messageJSON(chat, chat, text)),
        [&, text](Finish f) {
          std::lock_guard lock(mutex);
          acks.emplace_back(text, f);
        },
        now() + 10ms);
  };
  for (const char* t : {"1a", "1b", "1c", "1d"}) ASSERT_TRUE(offer(1, t));
  ASSERT_TRUE(offer(2, "2a"));
  EXPECT_FALSE(offer(3, "3a"));  // full until the deadline: not taken, never acknowledged
  ASSERT_TRUE(eventually([&] { return dispatcher.Figures().InFlight == 2; }, kPatience));
  DispatchFigures f = dispatcher.Figures();
  EXPECT_EQ(f.Waiting, 3u);
  EXPECT_EQ(f.DeepestKey, 3u);

  EXPECT_THAT(dispatcher.Stop(),
              HasError("dispatch: 5 updates were not finished by the stop deadline; they were given back unconfirmed"));
  EXPECT_FALSE(offer(4, "4a"));  // stopped
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(acks.size(), 5u);
    for (const auto& [text, finish] : acks) EXPECT_EQ(finish, Finish::Returned) << text;
  }
  gate.open();  // the two running end late; their ends change nothing
}

// The stop deadline passes while a source is being told of an end: the update behind it on its
// key is given back, and the stop waits for the telling to be through before closing.
TEST(DispatcherOffer, TheDeadlinePassingWhileASourceIsToldOfAnEnd) {
  auto bot = std::make_shared<BotAPI>("1:x", std::make_shared<HttpClient>(HttpOptions{}));
  FnHandling handling([](const Update&) {});
  Dispatcher dispatcher(bot, handling, {.Workers = 2, .StopDeadline = 10ms, .PollWithoutSource = false});
  ASSERT_FALSE(dispatcher.Start());
  Gate told;
  Gate release;
  std::atomic<bool> second_returned{false};
  const auto far = std::chrono::steady_clock::now() + kPatience;
  ASSERT_TRUE(dispatcher.Offer(
      decoded(messageJSON(1, 1, "a")),
      [&](Finish) {
        told.open();
        EXPECT_TRUE(release.wait());
      },
      far));
  ASSERT_TRUE(dispatcher.Offer(
      decoded(messageJSON(1, 1, "b")), [&](Finish f) { second_returned = f == Finish::Returned; }, far));
  ASSERT_TRUE(told.wait());
  Error stop_err;
  std::thread stopper([&] { stop_err = dispatcher.Stop(); });
  ASSERT_TRUE(eventually([&] { return dispatcher.Figures().Returned == 1; }, kPatience));
  release.open();
  stopper.join();
  EXPECT_THAT(stop_err, HasError("dispatch: 1 updates were not finished by the stop deadline; they were given back "
                                 "unconfirmed"));
  EXPECT_TRUE(second_returned.load());
  EXPECT_EQ(dispatcher.Figures().Handled, 1u);
}

// A source of the program's own, as a durable log is one: it hands entries over from its own
// thread, each with an acknowledgement, and is closed only once every one was acknowledged.
class ListSource final : public Source {
 public:
  explicit ListSource(std::vector<Update> updates, Error start_error = {})
      : updates_(std::move(updates)), start_error_(std::move(start_error)) {}
  ~ListSource() override {
    if (thread_.joinable()) thread_.join();
  }

  Error Start(Intake& intake) override {
    record("start");
    if (start_error_) return start_error_;
    thread_ = std::thread([this, &intake] {
      for (Update& u : updates_) {
        const std::int64_t id = u.UpdateID;
        bool offered = false;
        while (!stopping_ && !offered) {
          offered = intake.Offer(
              u, [this, id](Finish f) { acked(id, f); }, std::chrono::steady_clock::now() + 10ms);
        }
        // An update taken counts as offered even when a stop came right after it.
        if (!offered) return;
        std::lock_guard lock(mutex_);
        ++offered_;
      }
    });
    return {};
  }
  void Stop() override {
    record("stop");
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Error Close() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("close");
    acked_at_close_ = acks_.size();
    offered_at_close_ = offered_;
    return {};
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::pair<std::int64_t, Finish>> acks() {
    std::lock_guard lock(mutex_);
    return acks_;
  }
  std::pair<std::size_t, std::size_t> atClose() {
    std::lock_guard lock(mutex_);
    return {offered_at_close_, acked_at_close_};
  }

 private:
  void record(const char* call) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
  }
  void acked(std::int64_t id, Finish f) {
    std::lock_guard lock(mutex_);
    acks_.emplace_back(id, f);
  }

  std::vector<Update> updates_;
  Error start_error_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::int64_t, Finish>> acks_;
  std::size_t offered_ = 0;
  std::size_t offered_at_close_ = 0;
  std::size_t acked_at_close_ = 0;
};

TEST(DispatcherSource, AProgramsSourceIsAcknowledgedForEveryUpdateBeforeItIsClosed) {
  auto bot = std::make_shared<BotAPI>("1:x", std::make_shared<HttpClient>(HttpOptions{}));
  std::vector<Update> updates;
  for (int i = 0; i < 60; ++i) {
    Update u = decoded(messageJSON(1 + i % 4, 1, std::to_string(i)));
    u.UpdateID = i + 1;
    updates.push_back(std::move(u));
  }
  std::mutex mutex;
  std::map<std::int64_t, std::vector<std::int64_t>> order;  // chat -> update ids, as handled
  FnHandling handling([&](const Update& u) {
    std::lock_guard lock(mutex);
    order[u.Message->Chat->ID].push_back(u.UpdateID);
  });
  auto source = std::make_shared<ListSource>(updates);
  Dispatcher dispatcher(bot, handling, {.Workers = 3, .MaxPending = 8});
  ASSERT_FALSE(dispatcher.AddSource(source));
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return dispatcher.Figures().Handled == updates.size(); }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_EQ(source->calls(), (std::vector<std::string>{"start", "stop", "close"}));
  EXPECT_EQ(source->atClose(), std::make_pair(updates.size(), updates.size()));
  for (const auto& [id, finish] : source->acks()) EXPECT_EQ(finish, Finish::Handled) << id;
  std::lock_guard lock(mutex);
  for (const auto& [chat, ids] : order) EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "chat " << chat;

  // A source that cannot start fails the start; those started before it are stopped and closed.
  auto first = std::make_shared<ListSource>(std::vector<Update>{});
  auto broken = std::make_shared<ListSource>(std::vector<Update>{}, Error("cannot reach the log", ErrorKind::Invalid));
  Dispatcher refused(bot, handling);
  ASSERT_FALSE(refused.AddSource(first));
  ASSERT_FALSE(refused.AddSource(broken));
  EXPECT_THAT(refused.Start(), HasError("cannot reach the log"));
  EXPECT_EQ(first->calls(), (std::vector<std::string>{"start", "stop", "close"}));
  EXPECT_EQ(broken->calls(), std::vector<std::string>{"start"});
  EXPECT_FALSE(refused.Stop());
}

TEST_F(DispatcherTest, RunReturnsOnSIGTERMAndOnStopFromAHandler) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    {
      FnHandling handling([](const Update&) {});
      Dispatcher dispatcher(bot_, handling);
      std::thread signaller([&] {
        EXPECT_TRUE(server_->AwaitPolls(1, kPatience));
        ::kill(::getpid(), sig);
      });
      EXPECT_FALSE(dispatcher.Run());
      signaller.join();
    }
    struct sigaction after {};
    sigaction(sig, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);  // the program's own handling is back
  }

  Dispatcher* self = nullptr;
  FnHandling stopper([&](const Update& u) {
    if (u.Message->Text == "stop") {
      EXPECT_FALSE(self->Stop());  // asks, returns at once
    }
  });
  Dispatcher dispatcher(bot_, stopper, {.HandleSignals = false});
  self = &dispatcher;
  const std::int64_t id = push(1, "stop");
  EXPECT_FALSE(dispatcher.Run());
  EXPECT_EQ(dispatcher.Figures().Handled, 1u);
  EXPECT_FALSE(pending(id));
  EXPECT_FALSE(dispatcher.Stop());  // again: the same result
  EXPECT_THAT(dispatcher.Start(), HasError("dispatch: a dispatcher starts only once"));

  // Started without Run: a stop asked for from a source's acknowledgement goes on by itself,
  // and Stop from outside then gives its result.
  auto offline = std::make_shared<BotAPI>("1:x", std::make_shared<HttpClient>(HttpOptions{}));
  FnHandling quiet([](const Update&) {});
  Dispatcher started(offline, quiet, {.PollWithoutSource = false});
  ASSERT_FALSE(started.Start());
  ASSERT_TRUE(started.Offer(
      decoded(messageJSON(1, 1, "x")), [&](Finish) { EXPECT_FALSE(started.Stop()); },
      std::chrono::steady_clock::now() + kPatience));
  std::uint64_t taken = 1;  // the probes taken before the stop began are handled too
  EXPECT_TRUE(eventually(
      [&] {
        const bool more = started.Offer(decoded(messageJSON(2, 2, "y")), {}, std::chrono::steady_clock::now());
        taken += more ? 1 : 0;
        return !more;
      },
      kPatience));
  EXPECT_FALSE(started.Stop());
  EXPECT_EQ(started.Figures().Handled, taken);
}

// The webhook receiver as a source: a POST answered once handled (a stop before that leaves
// the update with the service), or as soon as taken, with 503 while the dispatcher is full.
class DispatcherWebhook : public DispatcherTest {
 protected:
  std::shared_ptr<WebhookSource> listen(WebhookSourceOptions options) {
    auto [hook, err] = WebhookSource::Listen(std::move(options));
    EXPECT_FALSE(err) << err;
    if (!hook) return nullptr;
    auto [env, set_err] = bot_->SetWebhook(NewWebhook(hook->URL()));
    EXPECT_FALSE(set_err) << set_err;
    return hook;
  }
};

TEST_F(DispatcherWebhook, AnswersOnceHandledAndAStopLeavesTheUpdateToComeAgain) {
  Gate gate;
  std::atomic<int> started{0};
  FnHandling stuck([&](const Update&) {
    ++started;
    EXPECT_TRUE(gate.wait());
  });
  const std::int64_t id = push(1, "one");
  {
    auto hook = listen({});
    ASSERT_TRUE(hook);
    Dispatcher dispatcher(bot_, stuck, {.StopDeadline = 50ms});
    ASSERT_FALSE(dispatcher.AddSource(hook));
    ASSERT_FALSE(dispatcher.Start());
    ASSERT_TRUE(eventually([&] { return started.load() == 1; }, kPatience));
    EXPECT_TRUE(pending(id));  // in flight: its POST is not answered
    EXPECT_TRUE(dispatcher.Stop());
    EXPECT_TRUE(pending(id));
    gate.open();
  }
  std::atomic<int> handled{0};
  FnHandling quick([&](const Update& u) {
    EXPECT_EQ(u.UpdateID, id);
    ++handled;
  });
  auto hook = listen({});
  ASSERT_TRUE(hook);
  Dispatcher dispatcher(bot_, quick);
  ASSERT_FALSE(dispatcher.AddSource(hook));
  ASSERT_FALSE(dispatcher.Start());
  ASSERT_TRUE(eventually([&] { return !pending(id); }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  EXPECT_EQ(handled.load(), 1);
}

TEST_F(DispatcherWebhook, AFullDispatcherAnswers503AndTheServiceDeliversAgain) {
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> texts;
  FnHandling handling([&](const Update& u) {
    EXPECT_TRUE(gate.wait());
    std::lock_guard lock(mutex);
    texts.push_back(u.Message->Text);
  });
  auto hook = listen({.Receiver = {.QueueWait = 0ms}, .Answer = AnswerWhen::Taken});
  ASSERT_TRUE(hook);
  Dispatcher dispatcher(bot_, handling, {.Workers = 1, .MaxPending = 1});
  ASSERT_FALSE(dispatcher.AddSource(hook));
  ASSERT_FALSE(dispatcher.Start());
  push(1, "one");
  push(1, "two");
  // "one" is taken and its POST answered; "two" finds no room and is refused.
  ASSERT_TRUE(eventually(
      [&] { return server_->Webhook().LastErrorMessage == "Wrong response from the webhook: 503 Service Unavailable"; },
      kPatience));
  gate.open();
  ASSERT_TRUE(
      eventually([&] { return server_->PendingUpdateIDs().empty() && dispatcher.Figures().Handled == 2; }, kPatience));
  EXPECT_FALSE(dispatcher.Stop());
  std::lock_guard lock(mutex);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

TEST(DispatcherMisuse, RefusesToStartWithoutWhatItNeeds) {
  FnHandling handling([](const Update&) {});
  auto bot = std::make_shared<BotAPI>("1:x", std::make_shared<HttpClient>(HttpOptions{}));
  struct Case {
    const char* name;
    std::shared_ptr<BotAPI> bot;
    DispatcherOptions options;
    const char* error;
  };
  const Case cases[] = {
      {"no bot", nullptr, {}, "dispatch: the bot is missing"},
      {"no workers", bot, {.Workers = 0}, "dispatch: Workers must be above 0"},
      {"no room", bot, {.MaxPending = 0}, "dispatch: MaxPending must be above 0"},
      {"negative deadline", bot, {.StopDeadline = -1ms}, "dispatch: StopDeadline must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatcher dispatcher(c.bot, handling, c.options);
    EXPECT_THAT(dispatcher.Start(), HasError(c.error));
  }
  struct PollCase {
    const char* name;
    PollingOptions options;
    const char* error;
  };
  const PollCase poll_cases[] = {
      {"negative timeout", {.Timeout = -1}, "dispatch: the poll Timeout must not be negative"},
      {"no pause", {.MaxRecheckPause = 0ms}, "dispatch: MaxRecheckPause must be above 0"},
  };
  for (const PollCase& c : poll_cases) {
    SCOPED_TRACE(c.name);
    Dispatcher dispatcher(bot, handling);
    ASSERT_FALSE(dispatcher.AddSource(std::make_shared<PollingSource>(c.options)));
    EXPECT_THAT(dispatcher.Start(), HasError(c.error));
  }
  Dispatcher dispatcher(bot, handling, {.PollWithoutSource = false});
  EXPECT_THAT(dispatcher.AddSource(nullptr), HasError("dispatch: the source is missing"));
  ASSERT_FALSE(dispatcher.Start());
  EXPECT_THAT(dispatcher.AddSource(std::make_shared<PollingSource>()),
              HasError("dispatch: sources are added before the dispatcher starts"));
  EXPECT_FALSE(dispatcher.Stop());
}

}  // namespace dispatcher_test
}  // namespace larkwire::dispatch
