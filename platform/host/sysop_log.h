// The sysop's log (--log=PATH) and the start-up diagnostics on standard
// error: the machine's side of log_line, report_problem and log_visit.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// A new program run: the log's path ("" for none); forgets the last run.
void sysop_log_begin(const std::string &path);
// The diagnostics reported so far, one line each, for standard error.
std::string sysop_log_problems();
// The run's last line: the visit's end (or a refusal) with the exit code
// and the machine time used.
void sysop_log_end(int exit_code, uint64_t used_us);

} // namespace pc
