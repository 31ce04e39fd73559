// The end of a program run: what is reported (the sysop's log, standard
// error) and the machine taken down, the host's lines and terminal first.
#pragma once

#include <string>

namespace pc {

struct Machine;

// What became of a run.
struct RunOutcome {
    int code = 1;         // the exit code
    std::string error;    // why the machine could not start ("" when it did)
    bool entered = false; // the program's entry was called
};

// What goes to standard error once the console is restored.
struct EndReport {
    std::string message; // why the program was stopped, or why it could not start
    std::string screen;  // the local screen of a failed run without a console
};

// Writes the run's end to the sysop's log and returns what standard error
// gets. Call while the machine still stands.
EndReport end_of_run(Machine &m, const RunOutcome &run);
// The start-up diagnostics, the message and the screen, to standard error.
void print_end_report(const EndReport &report);

// Closes the lines and the console, takes the console, the ports and the
// script off the machine, keeps the last screen for the inspection, and
// leaves no machine running. The Machine object itself is the caller's.
void tear_down(Machine &m);

// Makes sure the host's lines and terminal are restored when the process
// leaves by exit() while a machine runs (once per process).
void restore_host_at_exit();

} // namespace pc
