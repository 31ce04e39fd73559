// The door's line as the input, output and transmit tests use it: a caller
// on COM1 (the in-process peer, virtual clock), the door's port opened in a
// fresh scenario child, the body run, the output drained and the port put
// back. Also the small helpers those bodies share.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/io/io.h"
#include "door/io/timeacct.h"
#include "door/link/link.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/scenario.h"

namespace door_line {

struct Line {
    int graphics = 1;
    int display = 1;
    // open_port (with its hooks, as open_door does) or only the driver
    // (install_port), as the input tests want it.
    bool driver_only = false;
    // A caller's script, started `settle_ms` after the body began.
    std::vector<pc::ScriptStep> script;
    uint32_t settle_ms = 0;
};

// A remote visit on COM1 with the driver installed, as open_door starts it.
inline void open_remote(int com = 1)
{
    local = 0;
    port = com;
    open_port(com);
}

// Puts the port back after a body, keeping a visit end the body raised.
inline void close_remote()
{
    int dump = DUMP_USER;
    DUMP_USER = 0;
    restore_port();
    DUMP_USER = dump;
}

// Runs `body` on the line; the child must end with exit code 0.
inline scenario::Result run(const Line &line, std::function<void()> body)
{
    scenario::Scenario s;
    s.cfg.script = line.script;
    if (line.settle_ms) {
        pc::ScriptStep settle;
        settle.after_ms = line.settle_ms;
        s.cfg.script.insert(s.cfg.script.begin(), settle);
    }
    s.body = [line, body] {
        local = 0;
        graphics = line.graphics;
        display = line.display;
        if (line.driver_only) {
            min_left = 60; // the time check must not end the visit
            time_text(start_time_HHMMSS);
            install_port(1);
        } else {
            open_port(1);
        }
        set_attr(7);
        body();
        close_remote();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return r;
}

// Lets machine time pass with interrupts served.
inline void run_ms(unsigned ms) { delay(ms); }

// Polls (with 1 ms pauses) until `done` or `limit_ms` of machine time.
// True when `done` became true.
template <class F> bool run_until(F done, unsigned limit_ms)
{
    for (unsigned t = 0; t < limit_ms; t++) {
        if (done())
            return true;
        delay(1);
    }
    return done();
}

// Waits (machine time) until the receive queue holds n bytes.
inline void wait_rx(int n)
{
    for (int i = 0; i < 500 && r_count() < n; ++i)
        delay(2);
}

inline std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// n bytes of the alphabet from `first` on, over and over.
inline std::string bytes(int n, char first = 'a')
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>(first + i % 26);
    return s;
}

inline long ms_since(uint64_t start_us)
{
    return static_cast<long>((pc::clock_now_us() - start_us) / 1000);
}

} // namespace door_line
