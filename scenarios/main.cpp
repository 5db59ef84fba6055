// The scenario program: hands the scenario table to the runner and exits with its status.
#include <vector>

#include "runner.hpp"
#include "table.hpp"

int main(int argc, char** argv) {
  using namespace larkwire::scenarios;
  std::vector<Scenario> table;
  for (auto group : {botScenarios(), helperScenarios(), typeScenarios()}) {
    table.insert(table.end(), group.begin(), group.end());
  }
  return runMain(table, argc, argv);
}
