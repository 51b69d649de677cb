// Reaching the systemd container that run-in-container booted for this test program.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace velotest {

// Runs a command inside the container (all its namespaces, its root).
ProgramResult in_container(const std::vector<std::string>& command);

// One property of a unit as systemctl shows it ("ActiveState", "UnitFileState", ...).
std::string unit_property(const std::string& unit, const std::string& property);

// Waits until the unit has no job queued or running, and returns its ActiveState then.
std::string settled_state(const std::string& unit);

}  // namespace velotest
