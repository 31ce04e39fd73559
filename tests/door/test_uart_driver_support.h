// Helpers for the serial line tests. Bodies run in the scenario child, on a
// machine with the in-process caller on COM1 and the virtual clock.
#pragma once

#include <cstdio>
#include <string>

#include "door/link/link.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/scenario.h"

namespace serial_test {

// The UART log of COM1 from entry `from` on, one token per access:
// "W1:0D" for a write, "R5" for a read (with its value when `values`).
inline std::string log_text(size_t from = 0, bool values = false)
{
    const auto &log = pc::uart_log(1);
    std::string out;
    char tok[16];
    for (size_t i = from; i < log.size(); i++) {
        const pc::RegAccess &a = log[i];
        if (a.write)
            std::snprintf(tok, sizeof tok, "W%u:%02X", a.reg, a.value);
        else if (values)
            std::snprintf(tok, sizeof tok, "R%u=%02X", a.reg, a.value);
        else
            std::snprintf(tok, sizeof tok, "R%u", a.reg);
        if (!out.empty())
            out += ' ';
        out += tok;
    }
    return out;
}

// A remote visit on COM1 with the driver installed, as open_door starts it.
inline void open_remote(int com = 1)
{
    local = 0;
    port = com;
    open_port(com);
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

inline std::string bytes(int n, char first = 'a')
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>(first + i % 26);
    return s;
}

inline pc::ScriptStep step(pc::ScriptStep::Kind kind, std::string wait_for = "",
                           uint32_t after_ms = 0, std::string data = "")
{
    pc::ScriptStep s;
    s.kind = kind;
    s.wait_for = std::move(wait_for);
    s.after_ms = after_ms;
    s.bytes = std::move(data);
    return s;
}

// Raises DUMP_USER from the timer interrupt once machine time reaches `us`,
// as the break key or a time-out would: a flag set by interrupt code while
// the main path waits.
inline uint64_t dump_at_us;
inline isr_t dump_prev;
inline void dump_hook(REGS *r)
{
    if (dump_at_us && pc::clock_now_us() >= dump_at_us) {
        DUMP_USER = 1;
        dump_at_us = 0;
    }
    dump_prev(r);
}
inline void raise_dump_at(uint64_t us)
{
    dump_at_us = us;
    dump_prev = getvect(INT_TIMER);
    setvect(INT_TIMER, dump_hook);
}

inline long ms_since(uint64_t start_us)
{
    return static_cast<long>((pc::clock_now_us() - start_us) / 1000);
}

using scenario::reported_long;

} // namespace serial_test
