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
#include "tests/door/door_line.h"
#include "tests/support/scenario.h"

namespace serial_test {

using door_line::bytes;
using door_line::ms_since;
using door_line::open_remote;
using door_line::run_ms;
using door_line::run_until;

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

using scenario::reported_long;

} // namespace serial_test
