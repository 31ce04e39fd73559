// The one machine: every part of the PC stand-in, as run_program assembles
// it, and the running one that the pc.h calls and the BIOS vectors of
// platform/machine/ work on. Internal to the platform.
#pragma once

#include <csignal>
#include <memory>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/parts.h"
#include "platform/devices/cpu.h"
#include "platform/devices/pic.h"
#include "platform/devices/portbus.h"
#include "platform/devices/timer.h"
#include "platform/host/keydecode.h"
#include "platform/machine.h"
#include "platform/machine/comport.h"
#include "platform/machine/idle.h"
#include "platform/machine/script.h"
#include "platform/machine/signals.h"
#include "platform/services/ansi.h"
#include "platform/services/dos_files.h"
#include "platform/services/keyboard.h"
#include "platform/services/video.h"

namespace pc {

struct Machine {
    explicit Machine(const MachineConfig &config);
    ~Machine();

    [[gnu::always_inline]] void delivery_point()
    {
        check_host();
        sched.delivery_point();
    }
    // A delivery point that only counts (Scheduler::quiet_point) and finds
    // no signal and no wind-down: true once counted.
    [[gnu::always_inline]] bool quiet_point()
    {
        return signals_seen == host_signal_count() && !wind_down_limit && sched.quiet_point();
    }
    // Signals that came since the last look; the wind-down's hard limit.
    [[gnu::always_inline]] void check_host()
    {
        if (signals_seen != host_signal_count())
            on_host_signal();
        else if (wind_down_limit && host_monotonic_us() >= wind_down_limit)
            stop_wind_down();
    }
    [[gnu::noinline]] void on_host_signal();
    // The host is gone for good: the clock runs ahead through the program's
    // own wind-down, which has a limit in real time.
    void host_gone();
    [[noreturn]] void stop_wind_down();

    MachineConfig cfg;
    MachineClock clock;
    PortBus bus;
    Pic pic;
    Timer timer;
    Cpu cpu;
    Scheduler sched;
    DosFiles files;
    VideoState video;
    KeyboardState keyboard;
    // Host bytes pushed by tests and scripts: each push is complete in
    // itself, so an Esc left waiting at its end is a lone Esc.
    KeyDecoder pushed_keys{[this](uint16_t key) { keyboard.push_word(key); },
                           [this] { keyboard.raise_break(); }};
    AnsiDriver console_device; // DOS's console output (int 21h)
    // COM1 and COM3 (and COM2 and COM4) share an IRQ line: it is high while
    // any port holding it asks. One bit per COM port, by IRQ.
    unsigned irq_holders[16] = {};
    std::unique_ptr<ConsoleBackend> console;
    std::unique_ptr<ComPort> ports[4];
    std::unique_ptr<ScriptEngine> script;
    std::string stop_message; // printed once the console is restored
    unsigned signals_seen = 0;
    uint64_t wind_down_limit = 0; // host monotonic time to end a program still
                                  // running after the host went (0: not gone)
    std::string stop_reason;      // the first signal, for the limit's message
    std::string env_comspec;      // dos_getenv's answer for a missing COMSPEC
};

extern Machine *g_machine; // the running machine, read through machine()
[[noreturn]] void no_machine_running();
// The running machine; aborts when there is none. Inline: every port access
// and delivery point of the program starts here.
inline Machine &machine()
{
    if (!g_machine)
        no_machine_running();
    return *g_machine;
}
Machine *machine_or_null();
void set_running_machine(Machine *m); // run_program: `m` runs from now on (nullptr: none)
// Ends the program with exit code 1; `message` goes to standard error once the
// console is restored.
[[noreturn]] void stop_program(const std::string &message);

} // namespace pc
