// The in-memory scenarios of the constructors of inline results, keyboards and edits. They need no
// setting and no network; a failed one only marks itself failed.
#include "runner.hpp"
#include "table.hpp"

namespace larkwire::scenarios {

std::span<const Scenario> helperScenarios() {
  // Rows go here in run order, as {"TestName", &TestName}, in a
  // static constexpr Scenario table whose span is returned.
  return {};
}

}  // namespace larkwire::scenarios
