// A machine in the test process itself, for tests that need no fresh process:
// runs `body` as the program and returns its exit code.
#pragma once

#include <functional>

#include "platform/machine.h"

namespace scenario {

// Virtual clock from 2026-12-22 10:00:00, in-memory console, no COM ports.
pc::MachineConfig inline_config();
int run_inline(const pc::MachineConfig &cfg, std::function<int()> body);

} // namespace scenario
