#include "runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/error.hpp"
#include "settings.hpp"

namespace larkwire::scenarios {
namespace {

void passes(Context&) {}

// Records one line of each kind; the calls sit on consecutive lines from kLogLine.
constexpr unsigned kLogLine = __LINE__ + 2;
void logsFiveLines(Context& t) {
  t.reportError(Error("Not Found"));
  t.reportError(Error());
  t.reportError(Error(""));
  t.reportError("first\nsecond\n");
  t.reportError(42);
}

void marksTwice(Context& t) {
  t.markFailed();
  t.markFailed();
}

void throws(Context&) { throw std::runtime_error("kaput"); }

constexpr Scenario kMixed[] = {
    {"TestPassFirst", &passes},
    {"TestLogs", &logsFiveLines},
    {"TestMarks", &marksTwice},
    {"TestPassLast", &passes},
};

std::string at(unsigned offset) { return "\trunner_test.cpp:" + std::to_string(kLogLine + offset) + ": "; }

const std::string kLogsReport = "--- FAIL: TestLogs (0.00s)\n" + at(0) + "Not Found\n" + at(1) + "<nil>\n" + at(2) +
                                "\n" + at(3) + "first\n\t\tsecond\n" + at(4) + "42\n";

struct Outcome {
  std::string out, err;
  int status;
};

Outcome runTable(
    std::span<const Scenario> table, std::vector<std::string_view> args,
    Clock now = [] { return std::chrono::nanoseconds{0}; }) {
  std::ostringstream out, err;
  int status = runScenarios(table, args, RunnerIO{.Out = out, .Err = err, .Now = std::move(now)});
  return {out.str(), err.str(), status};
}

struct ReportCase {
  std::string_view label;
  std::vector<std::string_view> args;
  std::string out;
  std::string err;
  int status;
};

TEST(Runner, ReportsEachScenarioAndTheOutcome) {
  const ReportCase cases[] = {
      {"quiet run shows only failures", {}, kLogsReport + "--- FAIL: TestMarks (0.00s)\nFAIL\n", "", 1},
      {"verbose run shows every scenario",
       {"-v"},
       "=== RUN   TestPassFirst\n--- PASS: TestPassFirst (0.00s)\n=== RUN   TestLogs\n" + kLogsReport +
           "=== RUN   TestMarks\n--- FAIL: TestMarks (0.00s)\n=== RUN   TestPassLast\n--- PASS: TestPassLast "
           "(0.00s)\nFAIL\n",
       "",
       1},
      {"selection matches anywhere in the name", {"-run", "Pass"}, "PASS\n", "", 0},
      {"-test. aliases and -flag=value",
       {"-test.v", "-test.run=^TestPassL"},
       "=== RUN   TestPassLast\n--- PASS: TestPassLast (0.00s)\nPASS\n",
       "",
       0},
      {"double dash and -v=false", {"--run=Marks", "-v=false"}, "--- FAIL: TestMarks (0.00s)\nFAIL\n", "", 1},
      {"empty expression selects all",
       {"-run", "", "-v=0"},
       kLogsReport + "--- FAIL: TestMarks (0.00s)\nFAIL\n",
       "",
       1},
      {"no match warns and passes", {"-run", "NoSuchScenario"}, "PASS\n", "warning: no scenarios to run\n", 0},
      {"bad expression", {"-run", "Test("}, "", "invalid regular expression for -run: unbalanced parenthesis\n", 2},
      {"unknown flag", {"-count=1"}, "", "flag provided but not defined: -count\n", 2},
      {"missing value", {"-v", "-run"}, "", "flag needs an argument: -run\n", 2},
      {"bad boolean", {"-v=maybe"}, "", "invalid boolean value \"maybe\" for -v\n", 2},
      {"stray argument", {"-v", "TestLogs"}, "", "unexpected argument: TestLogs\n", 2},
      {"argument after --", {"--", "x"}, "", "unexpected argument: x\n", 2},
      {"bad flag syntax", {"---v"}, "", "bad flag syntax: ---v\n", 2},
      {"list prints names in table order and runs nothing",
       {"-list", "Pass|Marks"},
       "TestPassFirst\nTestMarks\nTestPassLast\n",
       "",
       0},
      {"bad list expression", {"-list=("}, "", "invalid regular expression for -list: unbalanced parenthesis\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome r = runTable(kMixed, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// The program holds the library's log between the hooks; they frame every scenario run.
TEST(Runner, FramesEachScenarioWithItsHooks) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "quiet");
    std::ostringstream out, err;
    std::vector<std::string> calls;
    RunnerIO io{.Out = out,
                .Err = err,
                .Now = [] { return std::chrono::nanoseconds{0}; },
                .BeforeEach = [&](bool v) { calls.push_back(v ? "before -v" : "before"); },
                .AfterEach = [&](bool failed) { calls.push_back(failed ? "after failed" : "after passed"); }};
    std::vector<std::string_view> args{"-run", "PassFirst|Marks"};
    if (verbose) args.push_back("-v");
    EXPECT_EQ(runScenarios(kMixed, args, io), 1);
    const char* before = verbose ? "before -v" : "before";
    EXPECT_THAT(calls, ::testing::ElementsAre(before, "after passed", before, "after failed"));
  }
}

TEST(Runner, HelpGoesToStandardErrorAndRunsNothing) {
  Outcome r = runTable(kMixed, {"-h"});
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("usage: larkwire-scenarios [-run REGEX] [-v]"));
  EXPECT_EQ(r.status, 0);
  // Each option and each setting has a line of its own.
  for (std::string_view option : {"\n  -run REGEX ", "\n  -v ", "\n  -list REGEX ", "\n  -h, -help "}) {
    EXPECT_THAT(r.err, ::testing::HasSubstr(std::string(option))) << option;
  }
  for (const auto& d : kSettingDocs) {
    EXPECT_THAT(r.err, ::testing::HasSubstr("\n  " + std::string(d.Name) + "  ")) << d.Name;
    EXPECT_THAT(r.err, ::testing::HasSubstr("  " + std::string(d.Meaning) + "\n")) << d.Name;
  }
  EXPECT_EQ(runTable(kMixed, {"--help"}).err, r.err);
}

TEST(Runner, EmptyTableWarnsAndPasses) {
  Outcome r = runTable({}, {"-v"});
  EXPECT_EQ(r.out, "PASS\n");
  EXPECT_EQ(r.err, "warning: no scenarios to run\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Runner, RefusesABadTable) {
  const Scenario duplicate[] = {{"TestA", &passes}, {"TestB", &passes}, {"TestA", &marksTwice}};
  const Scenario missing[] = {{"TestA", &passes}, {"TestB", nullptr}};
  Outcome r = runTable(duplicate, {});
  EXPECT_EQ(r.err, "bad scenario table: row \"TestA\" is a duplicate\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
  r = runTable(missing, {});
  EXPECT_EQ(r.err, "bad scenario table: row \"TestB\" is without a function\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Runner, ExceptionFailsItsScenarioAndTheRunGoesOn) {
  const Scenario table[] = {{"TestThrows", &throws}, {"TestAfter", &passes}};
  Outcome r = runTable(table, {"-v"});
  EXPECT_THAT(r.out, ::testing::MatchesRegex("=== RUN   TestThrows\n--- FAIL: TestThrows \\(0.00s\\)\n"
                                             "\trunner.cpp:[0-9]+: scenario ended by an exception: kaput\n"
                                             "=== RUN   TestAfter\n--- PASS: TestAfter \\(0.00s\\)\nFAIL\n"));
  EXPECT_EQ(r.status, 1);
}

TEST(Runner, ReportsElapsedSecondsWithTwoDecimals) {
  struct ElapsedCase {
    std::chrono::nanoseconds elapsed;
    std::string_view want;
  };
  constexpr ElapsedCase kCases[] = {
      {std::chrono::nanoseconds{0}, "(0.00s)"},
      {std::chrono::milliseconds{1234}, "(1.23s)"},
      {std::chrono::milliseconds{59999}, "(60.00s)"},
      {std::chrono::seconds{-1}, "(0.00s)"},  // a clock that went back
  };
  const Scenario table[] = {{"TestTimed", &passes}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    int calls = 0;  // the runner reads the clock before and after the scenario
    Outcome r = runTable(table, {"-v"}, [&] { return calls++ == 0 ? std::chrono::nanoseconds{0} : c.elapsed; });
    EXPECT_EQ(r.out, "=== RUN   TestTimed\n--- PASS: TestTimed " + std::string(c.want) + "\nPASS\n");
  }
}

}  // namespace
}  // namespace larkwire::scenarios
