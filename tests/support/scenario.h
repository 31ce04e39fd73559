// Whole-program runs for tests: each run is a fresh child process (so the
// door's and the game's program-wide variables start fresh, as in a new DOS
// process) with its own machine, by default on the virtual clock with an
// in-memory console and the in-process caller on COM1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "tests/support/script_steps.h"

namespace scenario {

struct Scenario {
    pc::MachineConfig cfg = default_config();
    // Either a program entry with its arguments (argv[0] is added) ...
    int (*entry)(int, char **) = nullptr;
    std::vector<std::string> args;
    // ... or a body run as the program (return value = exit code).
    std::function<int()> body;
    std::string workdir;                                  // the child changes to it first, if set
    std::vector<std::pair<std::string, std::string>> env; // set in the child
    uint32_t real_timeout_ms = 20000; // the child is killed after this much wall time

    static pc::MachineConfig default_config();
};

struct Result {
    int exit_code = -1; // the program's exit code; -1 when it crashed or timed out
    bool timed_out = false;
    int signal = 0;                     // signal that ended the child, if any
    std::string caller;                 // every byte the in-process caller on COM1 received
    std::string screen;                 // the local screen's text, 25 rows joined with '\n'
    std::vector<pc::Cell> cells;        // the local screen's cells, 25 x 80
    int cursor_row = 0, cursor_col = 0; // 0-based
    std::string report;                 // what the body wrote with report()
    std::string stderr_text;            // what the child wrote to standard error

    std::string row(int r) const;     // 0-based row text
    uint8_t attr(int r, int c) const; // 0-based
    uint8_t ch(int r, int c) const;
};

Result run(const Scenario &s);

// A run under way: start() forks the child, finish() collects its result
// (the timeout counts from the start). Several runs side by side are started
// and finished from one thread: a thread of ours that runs while another
// forks can leave the child stuck on a lock it held (the sanitizers'
// allocator is such a lock).
struct Running {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::chrono::steady_clock::time_point deadline;
};
Running start(const Scenario &s);
Result finish(Running &run);

// A process of its own beside a scenario (a caller, a BBS), forked at once
// for the same reason: it runs `body` and hands back the text it returns.
class Helper {
public:
    explicit Helper(const std::function<std::string()> &body);
    ~Helper();
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;
    std::string result(); // waits for the end of the process

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// In the child: add a line "key=value" to the result's report.
void report(const std::string &key, long value);
void report(const std::string &key, const std::string &value);
// In the parent: a reported value ("" when missing).
std::string reported(const Result &r, const std::string &key);
// A reported number; a missing key is a test failure and gives NOT_REPORTED.
constexpr long NOT_REPORTED = -99999;
long reported_long(const Result &r, const std::string &key);

// One value the child should have reported (first the key, second the
// value): a text, or a number as report(key, long) writes it.
struct Reported : std::pair<std::string, std::string> {
    Reported(std::string k, std::string v) : pair(std::move(k), std::move(v)) {}
    Reported(std::string k, const char *v) : pair(std::move(k), v) {}
    template <class N>
    requires std::is_arithmetic_v<N> Reported(std::string k, N v)
        : pair(std::move(k), std::to_string(static_cast<long>(v)))
    {
    }
};
// In the parent: one line for each expected value that the child reported
// otherwise or not at all; "" when all match. Use as
//   EXPECT_EQ(scenario::mismatches(r, {{"len", 4}, {"text", "abc"}}), "");
std::string mismatches(const Result &r, const std::vector<Reported> &want);

} // namespace scenario
