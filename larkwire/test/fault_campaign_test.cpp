// The fault campaign: every misbehaviour the stand-in can inject, met on every road a
// request takes (a form request, an upload of each file kind, one poll, the poller).
//
// Each cell runs on a fresh client, so its first request opens a connection of its own,
// and with Debug on, so its traffic reaches the log (echoed to stderr). A cell checks the
// exact error the road gives; a poller cell checks that, once the fault has passed, every
// update arrives once and in order. Hangs are bounded by client timeouts; leaks show in
// the asan build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json_reader.hpp"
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
using ::testing::StartsWith;

using testing::IsError;
using testing::kSanitized;

constexpr auto kDeadline = std::chrono::seconds{30};
constexpr auto kBackstop = std::chrono::seconds{60};             // no request of a cell outlives this
constexpr auto kShortTimeout = std::chrono::milliseconds{1000};  // the caller's limit that a delay passes
constexpr std::size_t kCallerCap = std::size_t{1} << 20;
const std::size_t kDefaultCap = HttpOptions{}.MaxAnswerBytes;
constexpr std::string_view kRetryLine = "Failed to get updates, retrying in 3 seconds...";
constexpr char kFileText[] = "fault campaign upload\n";

// The page the stand-in sends for a NotJSON fault.
constexpr char kNotJSONPage[] =
    "<!DOCTYPE html>\n<html><head><title>Stand-in</title></head>"
    "<body><p>This answer is deliberately not JSON.</p></body></html>\n";
constexpr char kBadGatewayPage[] = "<html><body><h1>502 Bad Gateway</h1></body></html>";
constexpr char kTooManyPage[] = "<html><body><h1>429 Too Many Requests</h1></body></html>";
constexpr char kNotJSON[] = "answer is not JSON";
constexpr char kNoDescription[] = R"(answer without "ok": true and without a description)";
constexpr auto kShortGrace = std::chrono::milliseconds{1000};  // the bounded poll roads' grace
constexpr char kConflict[] =
    "Conflict: terminated by other getUpdates request; make sure that only one bot instance is running";
constexpr char kWithoutOk[] = R"({"result":[]})";
constexpr char kTrailing[] = R"({"ok":true,"result":[]} and more)";
constexpr char kFlood[] =
    R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 7","parameters":{"retry_after":7}})";

// What one road gives for a fault. In `text`, "{URL}" stands for the method URL as error
// texts quote it (token masked).
struct Want {
  std::string text;
  bool prefix = false;  // transport texts end with curl's own details
  ErrorKind kind = ErrorKind::None;
  int status = 0;
  std::int64_t error_code = 0;
  std::int64_t retry_after = 0;
  std::string description{};
  std::string reason{};  // why the answer could not be read, "" when that is not the fault
};

struct FaultRow {
  const char* name;
  standin::Fault fault;  // Method is set per road
  Want form;             // MakeRequest, GetUpdates and the poller's log line
  Want upload;
  std::chrono::milliseconds timeout{0};  // the caller's overall timeout, 0 for the backstop
  std::size_t cap = kDefaultCap;         // the caller's answer size cap
  bool slow = false;                     // skipped under sanitizers
  // Failed polls of the poller cell for a fault met twice. A connection that died without
  // a byte of answer is one curl resends on a fresh connection once, when it was reused,
  // so that a server's close of an idle connection does not fail a request: both faults
  // then go to one poll.
  int poll_failures = 2;
  // The poll roads run with no overall timeout and a short grace, so that the poll's
  // own bound (its wait plus the grace) is what ends a fault that never answers.
  bool bounded_poll = false;
};

std::string decodeError(std::string_view body) {
  detail::ParsedJson parsed;
  return detail::parseJson(body, parsed).message();
}

std::string envelope(int code, std::string_view description) {
  return R"({"ok":false,"error_code":)" + std::to_string(code) + R"(,"description":")" + std::string(description) +
         R"("})";
}

const std::vector<FaultRow>& faultRows() {
  static const std::vector<FaultRow> rows = [] {
    const std::string larger = "Post \"{URL}\": answer larger than the limit of ";
    std::vector<FaultRow> r = {
        {"status_500",
         {.Send = standin::faults::Answer{.Status = 500}},
         {"Internal Server Error", false, ErrorKind::Status, 500, 500, 0, "Internal Server Error"},
         {"Internal Server Error", false, ErrorKind::Service, 500, 500, 0, "Internal Server Error"}},
        {"status_502_html",
         {.Send = standin::faults::Answer{.Status = 502, .Body = kBadGatewayPage}},
         {"Bad Gateway", false, ErrorKind::Status, 502},
         {decodeError(kBadGatewayPage), false, ErrorKind::Decode, 502, 0, 0, "", kNotJSON}},
        {"status_429_html",
         {.Send = standin::faults::Answer{.Status = 429, .Body = kTooManyPage}},
         {"Too Many Requests", false, ErrorKind::Status, 429},
         {decodeError(kTooManyPage), false, ErrorKind::Decode, 429, 0, 0, "", kNotJSON}},
        {"status_503",
         {.Send = standin::faults::Answer{.Status = 503}},
         {"Service Unavailable", false, ErrorKind::Status, 503, 503, 0, "Service Unavailable"},
         {"Service Unavailable", false, ErrorKind::Service, 503, 503, 0, "Service Unavailable"}},
        {"status_409",
         {.Send = standin::faults::Answer{.Status = 409, .Body = envelope(409, kConflict)}},
         {"Conflict", false, ErrorKind::Status, 409, 409, 0, kConflict},
         {kConflict, false, ErrorKind::Service, 409, 409, 0, kConflict}},
        {"status_429_retry_after",
         {.Send = standin::faults::Answer{.Status = 429, .Body = kFlood}},
         {"Too Many Requests", false, ErrorKind::Status, 429, 429, 7, "Too Many Requests: retry after 7"},
         {"Too Many Requests: retry after 7", false, ErrorKind::Service, 429, 429, 7,
          "Too Many Requests: retry after 7"}},
        {"delay_past_timeout",
         {.Delay = std::chrono::hours{1}},
         {"Post \"{URL}\": Timeout was reached", true, ErrorKind::Transport},
         {"Post \"{URL}\": Timeout was reached", true, ErrorKind::Transport},
         kShortTimeout},
        {"silent_service_polled_without_timeout",
         {.Delay = std::chrono::hours{1}},
         {"Post \"{URL}\": Timeout was reached", true, ErrorKind::Transport},
         {"Post \"{URL}\": Timeout was reached", true, ErrorKind::Transport},
         kShortTimeout,
         kDefaultCap,
         false,
         2,
         true},
        {"body_cut_short",
         {.Send = standin::faults::CutBody{}},
         {"Post \"{URL}\": Transferred a partial file", true, ErrorKind::Transport},
         {"Post \"{URL}\": Transferred a partial file", true, ErrorKind::Transport}},
        {"drop_before_status_line",
         {.Send = standin::faults::DropConnection{}},
         {"Post \"{URL}\": Server returned nothing (no headers, no data)", true, ErrorKind::Transport},
         {"Post \"{URL}\": Server returned nothing (no headers, no data)", true, ErrorKind::Transport},
         {},
         kDefaultCap,
         false,
         1},
        {"drop_after_headers",
         {.Send = standin::faults::DropAfterHeaders{}},
         {"Post \"{URL}\": Transferred a partial file", true, ErrorKind::Transport},
         {"Post \"{URL}\": Transferred a partial file", true, ErrorKind::Transport}},
        {"not_json",
         {.Send = standin::faults::NotJSON{}},
         {"", false, ErrorKind::Decode, 200, 0, 0, "", kNotJSON},
         {decodeError(kNotJSONPage), false, ErrorKind::Decode, 200, 0, 0, "", kNotJSON}},
        {"empty_body",
         {.Send = standin::faults::EmptyBody{}},
         {"", false, ErrorKind::Decode, 200, 0, 0, "", "empty answer"},
         {decodeError(""), false, ErrorKind::Decode, 200, 0, 0, "", "empty answer"}},
        {"trailing_bytes",
         {.Send = standin::faults::Answer{.Status = 200, .Body = kTrailing}},
         {"", false, ErrorKind::Decode, 200, 0, 0, "", "trailing bytes after the answer"},
         {decodeError(kTrailing), false, ErrorKind::Decode, 200, 0, 0, "", "trailing bytes after the answer"}},
        {"envelope_without_ok",
         {.Send = standin::faults::Answer{.Status = 200, .Body = kWithoutOk}},
         {"", false, ErrorKind::Service, 200, 0, 0, "", kNoDescription},
         {"", false, ErrorKind::Service, 200, 0, 0, "", kNoDescription}},
        {"answer_over_caller_cap",
         {.Send = standin::faults::LargeBody{.Bytes = static_cast<std::int64_t>(kCallerCap) + 4096}},
         {larger + std::to_string(kCallerCap) + " bytes", false, ErrorKind::Transport},
         {larger + std::to_string(kCallerCap) + " bytes", false, ErrorKind::Transport},
         {},
         kCallerCap},
        {"answer_over_default_cap",
         {.Send = standin::faults::LargeBody{.Bytes = static_cast<std::int64_t>(kDefaultCap) + 1}},
         {larger + std::to_string(kDefaultCap) + " bytes", false, ErrorKind::Transport},
         {larger + std::to_string(kDefaultCap) + " bytes", false, ErrorKind::Transport},
         {},
         kDefaultCap,
         true},
    };
    return r;
  }();
  return rows;
}

enum class Road { MakeRequest, UploadPath, UploadBytes, UploadReader, GetUpdates, Poller };

constexpr struct {
  Road road;
  const char* name;
  const char* method;
} kRoads[] = {
    {Road::MakeRequest, "MakeRequest", "getMe"},
    {Road::UploadPath, "UploadFromPath", "sendDocument"},
    {Road::UploadBytes, "UploadFromBytes", "sendDocument"},
    {Road::UploadReader, "UploadFromReader", "sendDocument"},
    {Road::GetUpdates, "GetUpdates", "getUpdates"},
    {Road::Poller, "Poller", "getUpdates"},
};

struct Cell {
  std::size_t fault;  // index into faultRows()
  std::size_t road;   // index into kRoads
};

// Counts of cells for the closing figures, printed once every cell has run.
struct Tally {
  std::atomic<int> tried{0}, passed{0}, skipped{0};
};
Tally tally;

class Figures : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("fault campaign: %zu faults x %zu roads, %d cells tried, %d passed, %d skipped\n", faultRows().size(),
                std::size(kRoads), tally.tried.load(), tally.passed.load(), tally.skipped.load());
  }
};
[[maybe_unused]] const auto* const kFigures = ::testing::AddGlobalTestEnvironment(new Figures);

// Keeps the log lines of a cell and passes each on to stderr, so a run shows all traffic.
class EchoLog {
 public:
  EchoLog()
      : sink_([this](std::string_view line) {
          std::cerr << line;
          std::lock_guard lock(mutex_);
          std::string m(line.size() >= 20 ? line.substr(20) : line);
          if (!m.empty() && m.back() == '\n') m.pop_back();
          lines_.push_back(std::move(m));
        }) {}

  // The error line logged before each "retrying" line.
  std::vector<std::string> pollErrors() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
      if (lines_[i] == kRetryLine) out.push_back(lines_[i - 1]);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  testing::ScopedLogSink sink_;  // last: it stops before the lines go
};

std::string expand(std::string text, const std::string& url) {
  if (const auto at = text.find("{URL}"); at != std::string::npos) text.replace(at, 5, url);
  return text;
}

void expectError(const Error& err, const Want& want, const std::string& url) {
  ASSERT_TRUE(err) << "no error";
  const std::string text = expand(want.text, url);
  EXPECT_THAT(err, IsError({.kind = want.kind,
                            .text = want.prefix ? ::testing::Matcher<const std::string&>(StartsWith(text)) : text,
                            .status = want.status,
                            .code = want.error_code,
                            .description = want.description,
                            .retry_after = want.retry_after,
                            .reason = want.reason}));
}

int failedParts() {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int n = 0;
  for (int i = 0; i < result->total_part_count(); ++i) n += result->GetTestPartResult(i).failed() ? 1 : 0;
  return n;
}

class FaultCampaign : public testing::StandinSuite, public ::testing::WithParamInterface<Cell> {
 protected:
  static void SetUpTestSuite() {
    StandinSuite::SetUpTestSuite();
    path_ = new std::string(
        (std::filesystem::temp_directory_path() / ("larkwire_fault_campaign_" + std::to_string(::getpid()) + ".txt"))
            .string());
    std::ofstream(*path_, std::ios::binary) << kFileText;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove(*path_, ignored);
    delete path_;
    path_ = nullptr;
    StandinSuite::TearDownTestSuite();
  }

  // A bot with Debug on over a client of its own (no getMe, so no connection yet).
  static std::shared_ptr<BotAPI> cellBot(const FaultRow& row, Road road) {
    HttpOptions options;
    options.Timeout = row.timeout.count() > 0 ? row.timeout : kBackstop;
    if (row.bounded_poll && (road == Road::GetUpdates || road == Road::Poller)) {
      options.Timeout = std::chrono::milliseconds{0};
      options.PollGrace = kShortGrace;
    }
    options.MaxAnswerBytes = row.cap;
    auto bot = std::make_shared<BotAPI>(token(), client(options));
    bot->Debug = true;
    return bot;
  }

  static std::string methodURL(std::string_view method) {
    return server().BaseURL() + "/bot<redacted>/" + std::string(method);
  }

  static standin::Fault faultFor(const FaultRow& row, const char* method, int count = 1) {
    standin::Fault f = row.fault;
    f.Method = method;
    f.Count = count;
    return f;
  }

  static Result<Message> upload(const BotAPI& bot, Road road) {
    const std::int64_t chat = server().Options().ChatID;
    std::istringstream stream{std::string(kFileText)};
    FileValue file;
    switch (road) {
      case Road::UploadPath:
        file = FilePath{*path_};
        break;
      case Road::UploadBytes:
        file = FileBytes{"notes.txt", kFileText};
        break;
      default:
        file = FileReader{"notes.txt", &stream, static_cast<std::int64_t>(sizeof kFileText - 1)};
        break;
    }
    return bot.Send(NewDocumentUpload(chat, file));
  }

  void runRequestCell(const FaultRow& row, Road road, const char* method);
  void runPollerCell(const FaultRow& row);

  static inline std::string* path_ = nullptr;
};

void FaultCampaign::runRequestCell(const FaultRow& row, Road road, const char* method) {
  auto bot = cellBot(row, road);
  ASSERT_FALSE(server().InjectFault(faultFor(row, method)));
  const std::string url = methodURL(method);
  switch (road) {
    case Road::MakeRequest: {
      auto [env, err] = bot->MakeRequest("getMe", {});
      expectError(err, row.form, url);
      // Only an answer that decodes keeps its envelope beside the error.
      const auto* given = std::get_if<standin::faults::Answer>(&row.fault.Send);
      EXPECT_EQ(env.Result, given != nullptr && given->Body == kWithoutOk ? "[]" : "");
      break;
    }
    case Road::GetUpdates: {
      auto [updates, err] = bot->GetUpdates(NewUpdate(0));
      expectError(err, row.form, url);
      EXPECT_TRUE(updates.empty());
      break;
    }
    default: {
      auto [msg, err] = upload(*bot, road);
      expectError(err, row.upload, url);
      EXPECT_EQ(msg.MessageID, 0);
      break;
    }
  }
  // The fault was met once, nothing was sent again, and once it is gone the same road works.
  std::size_t sent = 0;
  for (const auto& r : server().Requests()) sent += r.BotMethod == method ? 1 : 0;
  EXPECT_EQ(sent, 1u);
  server().ClearFaults();
  if (road == Road::MakeRequest) {
    auto [env, err] = bot->MakeRequest("getMe", {});
    EXPECT_FALSE(err) << err;
    EXPECT_TRUE(env.Ok);
  } else if (road != Road::GetUpdates) {
    auto [msg, err] = upload(*bot, road);
    EXPECT_FALSE(err) << err;
    EXPECT_GT(msg.MessageID, 0);
  }
}

// Pushes n text messages and returns their ids.
std::vector<std::int64_t> pushUpdates(standin::Server& server, int n) {
  std::vector<std::int64_t> ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    ids.push_back(server.PushUpdate(R"({"message":{"message_id":)" + std::to_string(i + 1) + R"(,"text":"m"}})"));
  }
  return ids;
}

void FaultCampaign::runPollerCell(const FaultRow& row) {
  constexpr int kBurst = 6;
  constexpr std::size_t kCapacity = 2;  // smaller than a burst, so the poller waits on the queue
  constexpr int kFaultCount = 2;
  constexpr PollerTiming kTiming{.RetryPause = std::chrono::milliseconds{1},
                                 .IdlePause = std::chrono::milliseconds{20}};
  EchoLog log;
  auto bot = cellBot(row, Road::Poller);

  std::vector<std::int64_t> want = pushUpdates(server(), kBurst);
  ASSERT_GT(want.front(), 0);
  // Long polls, unless the caller's short timeout must govern each poll.
  UpdateConfig config = NewUpdate(want.front());
  config.Timeout = row.timeout.count() > 0 ? 0 : 5;
  auto [poller, err] = Poller::start(bot, config, kCapacity, kTiming);
  ASSERT_FALSE(err) << err;
  UpdatesChannel updates = detail::ChannelAccess::make(poller);
  struct StopAtEnd {
    std::shared_ptr<Poller> p;
    ~StopAtEnd() { p->stop(); }
  } stop_at_end{poller};

  // The first burst is answered; the poller now waits on the full queue, with no poll in
  // flight. The second burst waits at the service while the next polls meet the fault.
  ASSERT_TRUE(testing::eventually([&] { return updates.Size() == kCapacity; }, kDeadline));
  for (std::int64_t id : pushUpdates(server(), kBurst)) want.push_back(id);
  ASSERT_FALSE(server().InjectFault(faultFor(row, "getUpdates", kFaultCount)));

  std::vector<std::int64_t> got;
  while (got.size() < want.size()) {
    auto u = updates.ReceiveFor(kDeadline);
    if (!u) break;
    got.push_back(u->UpdateID);
  }
  EXPECT_EQ(got, want);
  // A poll that meets the caller's short timeout on a slow machine is one more failure.
  if (row.timeout.count() > 0) {
    EXPECT_GE(poller->failures(), static_cast<std::uint64_t>(row.poll_failures));
  } else {
    EXPECT_EQ(poller->failures(), static_cast<std::uint64_t>(row.poll_failures));
  }

  // Nothing came twice: the next update after the last one is a new one.
  const std::int64_t last = server().PushUpdate(R"({"message":{"message_id":99,"text":"last"}})");
  auto u = updates.ReceiveFor(kDeadline);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->UpdateID, last);

  const std::string url = methodURL("getUpdates");
  const std::vector<std::string> logged = log.pollErrors();
  EXPECT_EQ(logged.size(), poller->failures());
  for (const auto& line : logged) {
    if (row.form.prefix) {
      EXPECT_THAT(line, StartsWith(expand(row.form.text, url)));
    } else {
      EXPECT_EQ(line, expand(row.form.text, url));
    }
  }
}

TEST_P(FaultCampaign, GivesTheRightErrorAndRecovers) {
  const FaultRow& row = faultRows()[GetParam().fault];
  const auto& road = kRoads[GetParam().road];
  if (row.slow && kSanitized) {
    ++tally.skipped;
    GTEST_SKIP() << "a 64 MiB answer per cell is too slow under sanitizers";
  }
  ++tally.tried;
  const int before = failedParts();
  if (road.road == Road::Poller) {
    runPollerCell(row);
  } else {
    runRequestCell(row, road.road, road.method);
  }
  const bool passed = failedParts() == before;
  if (passed) ++tally.passed;
  std::printf("cell %s x %s: %s\n", row.name, road.name, passed ? "passed" : "FAILED");
}

std::vector<Cell> allCells() {
  std::vector<Cell> cells;
  for (std::size_t f = 0; f < faultRows().size(); ++f) {
    for (std::size_t r = 0; r < std::size(kRoads); ++r) cells.push_back({f, r});
  }
  return cells;
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultCampaign, ::testing::ValuesIn(allCells()),
                         [](const ::testing::TestParamInfo<Cell>& cell) {
                           return std::string(faultRows()[cell.param.fault].name) + "_x_" +
                                  kRoads[cell.param.road].name;
                         });

}  // namespace
}  // namespace larkwire
