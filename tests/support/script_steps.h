// The scripted caller and sysop of a run on the virtual clock, as the tests
// and the benchmarks build them: a machine with the in-process caller on
// COM1 and the step shorthands.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace scenario {

// Virtual clock from a fixed date, in-memory console, the caller on COM1
// behind a 16550A.
inline pc::MachineConfig test_machine_config()
{
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::Virtual;
    cfg.start_time = "2026-12-22 10:00:00";
    cfg.console = pc::ConsoleKind::Memory;
    cfg.com[0].backend = pc::LineKind::Peer;
    cfg.com[0].model = pc::UartModel::U16550A;
    return cfg;
}

inline pc::ScriptStep caller_sends(std::string bytes, std::string wait_for = "",
                                   uint32_t after_ms = 0)
{
    pc::ScriptStep s;
    s.kind = pc::ScriptStep::CallerSends;
    s.bytes = std::move(bytes);
    s.wait_for = std::move(wait_for);
    s.after_ms = after_ms;
    return s;
}

inline pc::ScriptStep sysop_keys(std::string bytes, std::string wait_for = "",
                                 uint32_t after_ms = 0)
{
    pc::ScriptStep s = caller_sends(std::move(bytes), std::move(wait_for), after_ms);
    s.kind = pc::ScriptStep::SysopKeys;
    return s;
}

inline pc::ScriptStep sysop_key_word(uint16_t key, std::string wait_for = "", uint32_t after_ms = 0)
{
    pc::ScriptStep s = caller_sends("", std::move(wait_for), after_ms);
    s.kind = pc::ScriptStep::SysopKeyWord;
    s.key = key;
    return s;
}

inline pc::ScriptStep hangup(std::string wait_for = "", uint32_t after_ms = 0)
{
    pc::ScriptStep s = caller_sends("", std::move(wait_for), after_ms);
    s.kind = pc::ScriptStep::Hangup;
    return s;
}

} // namespace scenario
