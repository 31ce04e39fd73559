// Consoles that draw nothing: `none` (a node without a console) and
// `memory` (tests read the screen from video_cells and push their keys).
#pragma once

#include <memory>

#include "platform/core/parts.h"

namespace pc {

std::unique_ptr<ConsoleBackend> make_silent_console();

} // namespace pc
