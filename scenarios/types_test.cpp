// The in-memory scenarios of the records' own operations. They need no
// setting and no network; a failed one only marks itself failed.
#include "runner.hpp"
#include "table.hpp"

namespace larkwire::scenarios {

std::span<const Scenario> typeScenarios() {
  // Rows go here in run order, as {"TestName", &TestName}, in a
  // static constexpr Scenario table whose span is returned.
  return {};
}

}  // namespace larkwire::scenarios
