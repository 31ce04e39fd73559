// The line kinds a BBS hands a door, with the caller's end held here, and a
// visit of the built game on one of them (started, the caller connected).
// No test framework inside: the benchmarks use it too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/visits/door_run.h"

namespace visit {

struct Line {
    std::vector<std::string> args; // the COM1 option
    std::vector<int> keep;         // descriptors the door inherits
    int stdio = -1;                // the door's standard input and output
    // After the door started: make the caller's end (fd -1 when it failed).
    std::function<CallerEnd(Door &)> connect;
    std::vector<int> close_after_start;
    // A pty's master reads an error while no slave is open: the slave stays
    // open here until the door has opened its own.
    std::vector<int> close_after_greeting;
};

// "listen", "connect", "fd", "stdio" (a socket pair), "stdio-pty", "pty",
// "serial" (a pty's slave as the device).
Line make_line(const std::string &kind);

// The options screen has come: the caller is in.
extern const std::string kOptionsShown;

struct Visit {
    Visit(const std::string &program, const std::string &kind, const Caller &who,
          std::vector<std::string> extra, bool console = false);
    ~Visit();
    bool greeted(int ms = 20000);
    std::string file(const std::string &name) const { return file_text(dir + "/" + name); }

    std::string dir;
    Line line;
    std::unique_ptr<Door> door;
    CallerEnd caller;
};

// Peak and current resident size of a running process, in kilobytes (-1
// when it cannot be read).
long peak_rss_kb(pid_t pid);
long rss_kb(pid_t pid);

} // namespace visit
