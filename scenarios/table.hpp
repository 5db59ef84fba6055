// scenarios/table.hpp: the groups of rows that make up the scenario table.
//
// Each group lives beside its scenarios and lists them in run order; the
// program runs the groups in the order declared here.
#pragma once

#include <span>

#include "runner.hpp"

namespace larkwire::scenarios {

/// The scenarios that talk to the service, in run order.
std::span<const Scenario> botScenarios();

/// The in-memory scenarios of the constructors, in run order.
std::span<const Scenario> helperScenarios();

/// The in-memory scenarios of the records' operations, in run order.
std::span<const Scenario> typeScenarios();

}  // namespace larkwire::scenarios
