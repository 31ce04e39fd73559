// The platform's command line and its STAKORA_* variables: the input is a
// list of NUL-separated fields, the first byte saying how many of them are
// variables (a field's first byte picks the variable, the rest is its
// value). A configuration that parses must be whole; a virtual clock's
// start (--clock=virtual:DATE) must be the date the machine then shows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

const char *const kSettings[] = {
    "COM1",    "COM2",   "COM3",      "COM4",     "UART1",    "UART2",    "UART3",
    "UART4",   "SPEED1", "SPEED2",    "SPEED3",   "SPEED4",   "PACED1",   "PACED2",
    "PACED3",  "PACED4", "CHARSET1",  "CHARSET2", "CHARSET3", "CHARSET4", "PACED",
    "CONSOLE", "CLOCK",  "BUSY_POLL", "LOG",
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

pc::CivilTime g_want;

long seconds_of(int y, int m, int d, int hh, int mm, int ss)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return ((days * 24 + hh) * 60 + mm) * 60 + ss;
}

// On the machine: the DOS date and time are the clock's start (a tick may
// have passed).
int check_start(int, char **)
{
    dosdate_t d;
    dostime_t t;
    dos_getdate(&d);
    dos_gettime(&t);
    const long got = seconds_of(d.year, d.month, d.day, t.hour, t.minute, t.second);
    const long want = seconds_of(g_want.year, g_want.month, g_want.day, g_want.hour, g_want.minute,
                                 g_want.second);
    if (got < want || got > want + 2)
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields;
    std::string cur;
    const size_t vars = size ? data[0] % 4 : 0;
    for (size_t i = size ? 1 : 0; i < size && fields.size() < 32; i++) {
        if (data[i] == 0) {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    fields.push_back(cur);

    std::vector<std::string> set;
    std::vector<std::string> args = {"stakora"};
    for (size_t i = 0; i < fields.size(); i++) {
        if (i < vars && !fields[i].empty()) {
            const std::string name =
                std::string("STAKORA_") +
                kSettings[static_cast<unsigned char>(fields[i][0]) % kSettingCount];
            setenv(name.c_str(), fields[i].c_str() + 1, 1);
            set.push_back(name);
        } else {
            args.push_back(fields[i]);
        }
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pc::MachineConfig cfg;
    std::string error;
    const int first = pc::parse_options(static_cast<int>(args.size()), argv.data(), cfg, error);
    for (const std::string &name : set)
        unsetenv(name.c_str());
    if (first < 0) {
        if (error.empty())
            std::abort(); // a refusal says why
        return 0;
    }
    if (first < 1 || first > static_cast<int>(args.size()))
        std::abort();
    if (cfg.clock != pc::ClockKind::Virtual || cfg.start_time.empty())
        return 0;
    if (!pc::parse_civil_time(cfg.start_time, g_want))
        std::abort(); // accepted, then not understood
    // Only the clock is taken over: no line, no console, no log.
    pc::MachineConfig run;
    run.clock = pc::ClockKind::Virtual;
    run.start_time = cfg.start_time;
    run.console = pc::ConsoleKind::Memory;
    char name[] = "fuzz";
    char *run_argv[] = {name, nullptr};
    pc::run_program(run, check_start, 1, run_argv);
    return 0;
}
