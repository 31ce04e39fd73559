// Child programs of DOS (int 21h function 4Bh as dos_spawn offers it).
#pragma once

#include "platform/core/parts.h"

namespace pc {

// Runs `program` with the command tail `args` and waits for it; "/C command"
// goes to the host's shell as "-c command". A program named with a path is
// found as a DOS name. The sysop's terminal is handed to the child while it
// runs (`console` may be nullptr). Returns the exit code, or -1 when the
// program could not be started.
int spawn_program(const char *program, const char *args, ConsoleBackend *console);

} // namespace pc
