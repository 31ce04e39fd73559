// The built program a benchmark drives: its first argument, or build/stakora,
// made absolute (the door runs in its node's folder).
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The program's absolute path, or "" after saying on standard error that
// there is none.
inline std::string program_path(int argc, char **argv)
{
    const char *given = argc > 1 ? argv[1] : "build/stakora";
    char real[PATH_MAX];
    if (!::realpath(given, real)) {
        std::fprintf(stderr, "no such program: %s\n", given);
        return {};
    }
    return real;
}

} // namespace bench
