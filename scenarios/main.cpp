// The scenario program: hands the scenario table to the runner and exits with its status.
// The library's log (each client's request and answer lines) goes to standard error as it
// comes with -v; without it, a scenario's lines are held and written only when it fails.
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/log.hpp"
#include "runner.hpp"
#include "table.hpp"

namespace {

// The log lines of the running scenario, while they are held.
struct HeldLog {
  std::mutex mutex;  // a scenario may log from a thread of its own
  std::vector<std::string> lines;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace larkwire::scenarios;
  std::vector<Scenario> table;
  for (auto group : {botScenarios(), helperScenarios(), typeScenarios()}) {
    table.insert(table.end(), group.begin(), group.end());
  }
  HeldLog held;
  auto before_each = [&held](bool verbose) {
    if (verbose) return;  // the lines go to standard error as they come
    larkwire::SetLogSink([&held](std::string_view line) {
      std::lock_guard lock(held.mutex);
      held.lines.emplace_back(line);
    });
  };
  auto after_each = [&held](bool failed) {
    std::vector<std::string> lines;
    {
      std::lock_guard lock(held.mutex);
      lines.swap(held.lines);
    }
    if (failed) {
      for (const auto& line : lines) std::cerr << line;
      std::cerr << std::flush;
    }
  };
  int status = runMain(table, argc, argv, before_each, after_each);
  larkwire::SetLogSink({});
  return status;
}
