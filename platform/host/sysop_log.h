// The sysop's log (--log=PATH) and the start-up diagnostics on standard
// error: the machine's side of log_line, report_problem and log_visit_start.
// A line is the host's local time (RFC 3339, with the zone's offset), the
// process, then key=value fields: the visit's node, caller and line once it
// has started, and the event (start, end, error) with its own fields.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// A new program run: the log's path ("" for none); forgets the last run and
// starts counting the time used on the host's clock.
void sysop_log_begin(const std::string &path);
// The diagnostics reported so far, one line each, for standard error.
std::string sysop_log_problems();
// The run's last line: the visit's end (or a refusal) with the exit code, its
// cause and the seconds used on the host's clock. `stopped`: the platform
// ended the program (a signal, a hang-up it would not leave).
void sysop_log_end(int exit_code, bool stopped);
// key=value, the value quoted ("...", with \" and \\) when it is empty or
// holds a blank, a quote, '=' or a backslash; CP437 bytes become UTF-8 and
// control bytes '?'.
std::string log_field(const std::string &key, const std::string &value);

} // namespace pc
