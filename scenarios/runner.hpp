// scenarios/runner.hpp: the table runner of the scenario program.
//
// A scenario is a named function of a Context. The runner selects scenarios by
// a regular expression, runs them one at a time in table order, and writes a
// report: with -v a "=== RUN   Name" line before each scenario, and after it
// "--- PASS: Name (0.00s)" or "--- FAIL: ..." with its log lines indented by a
// tab, "file:line: text"; without -v those lines for failed scenarios only.
// Then "PASS" or "FAIL". Its result is the exit status.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <source_location>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "larkwire/error.hpp"

namespace larkwire::scenarios {

/// One line of a scenario's log and the place of the call that recorded it.
struct LogLine {
  std::string File;  ///< base name of the source file of the call
  unsigned Line;     ///< line number of the call
  std::string Text;  ///< the recorded text; may hold line breaks
};

/// What a running scenario reports through: its failed mark and its log.
class Context {
 public:
  /// A context with a clear mark and an empty log.
  explicit Context(std::string name) : name_(std::move(name)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  /// The scenario's name.
  const std::string& name() const noexcept { return name_; }

  /// Logs value as text (through operator<<; an Error by its message() alone, an
  /// absent one as "<nil>") and marks the scenario failed.
  template <class V>
  void reportError(const V& value, std::source_location where = std::source_location::current()) {
    std::ostringstream text;
    if constexpr (std::is_same_v<V, Error>) {
      text << (value ? value.message() : std::string_view("<nil>"));
    } else {
      text << value;
    }
    record(std::move(text).str(), where);
  }

  /// Marks the scenario failed without logging anything.
  void markFailed() noexcept;

  /// True once reportError or markFailed was called.
  bool failed() const noexcept;

  /// The lines logged so far, in order.
  std::vector<LogLine> log() const;

 private:
  void record(std::string text, const std::source_location& where);

  std::string name_;
  mutable std::mutex mutex_;  // a scenario may report from a thread of its own
  bool failed_ = false;
  std::vector<LogLine> log_;
};

/// One row of the scenario table.
struct Scenario {
  std::string_view Name;    ///< unique within the table
  void (*Run)(Context& t);  ///< the scenario itself
};

/// A monotonic clock reading; the runner reports differences of two readings.
using Clock = std::function<std::chrono::nanoseconds()>;

/// The steady clock, the runner's default.
std::chrono::nanoseconds steadyNow();

/// Where the runner writes and how it times scenarios.
struct RunnerIO {
  std::ostream& Out;       ///< the report
  std::ostream& Err;       ///< option errors and warnings
  Clock Now = &steadyNow;  ///< timer of the elapsed times in the report
  /// Called before each scenario runs, told whether the report is verbose (-v).
  std::function<void(bool verbose)> BeforeEach{};
  /// Called after each scenario, before its report lines, told whether it failed.
  std::function<void(bool failed)> AfterEach{};
};

/// Parses args (without the program name), runs the selected scenarios of
/// table and writes the report; returns 0 when all passed, 1 when any failed,
/// 2 for a bad command line or table.
int runScenarios(std::span<const Scenario> table, std::span<const std::string_view> args, const RunnerIO& io);

/// runScenarios over the process's command line, standard output and standard error.
int runMain(std::span<const Scenario> table, int argc, char** argv, std::function<void(bool verbose)> before_each = {},
            std::function<void(bool failed)> after_each = {});

}  // namespace larkwire::scenarios
