// run_program: one program run from the machine's start-up (the console,
// the COM ports, the script) through the program's entry to the end of the
// run (platform/machine/teardown.cpp).
#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/sysop_log.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/teardown.h"
#include "platform/machine/terminal.h"

namespace pc {

namespace {

// Whether a run can begin: no machine runs yet, a virtual start time, when
// given, reads, and the real clock is on a date DOS can hold.
bool may_start(const MachineConfig &cfg)
{
    if (machine_or_null()) {
        std::fprintf(stderr, "platform: a machine is already running\n");
        return false;
    }
    CivilTime start;
    if (cfg.clock == ClockKind::Virtual && !cfg.start_time.empty() &&
        !parse_civil_time(cfg.start_time, start)) {
        std::fprintf(stderr, "platform: bad start time \"%s\" (want YYYY-MM-DD HH:MM:SS)\n",
                     cfg.start_time.c_str());
        return false;
    }
    if (cfg.clock == ClockKind::Real) {
        const CivilTime now = host_local_time();
        if (now.year < DOS_FIRST_YEAR || now.year > DOS_LAST_YEAR) {
            std::fprintf(stderr,
                         "platform: the host's date (year %d) is outside DOS's %d-%d; "
                         "give --clock=virtual:YYYY-MM-DD HH:MM:SS\n",
                         now.year, DOS_FIRST_YEAR, DOS_LAST_YEAR);
            return false;
        }
    }
    return true;
}

// A COM port whose start blocks until someone comes.
bool start_waits(const MachineConfig &cfg)
{
    for (const LineConfig &l : cfg.com)
        if (l.backend == LineKind::Listen || l.backend == LineKind::Pty)
            return true;
    return false;
}

[[noreturn]] void fail_start(std::string &error, int com)
{
    error = "COM" + std::to_string(com) + ": " + error;
    throw ProgramExit{1};
}

// The sysop's console, shown the screen and typing into the keyboard.
void build_console(Machine &m, std::string &error)
{
    m.console = make_console(m.cfg.console, error);
    if (!m.console)
        throw ProgramExit{1};
    m.console->attach(m.video.screen, m.keyboard);
    m.video.console = m.console.get();
    m.sched.add(m.console.get());
}

void build_ports(Machine &m, std::string &error)
{
    for (int i = 0; i < 4; ++i) {
        if (m.cfg.com[i].backend == LineKind::None)
            continue;
        m.ports[i] = make_com_port(i + 1, COM_BASE[i], COM_IRQ[i], m.cfg.com[i], error);
        if (!m.ports[i])
            fail_start(error, i + 1);
    }
}

// While a line waits (for a caller, for a terminal program to open the pty)
// the sysop's terminal is as it was: the note saying where to connect can be
// read, and Ctrl-C stops the wait.
void start_ports(Machine &m, std::string &error)
{
    const bool waits = start_waits(m.cfg);
    if (waits)
        m.console->suspend();
    for (int i = 0; i < 4; ++i)
        if (m.ports[i] && !m.ports[i]->start(error))
            fail_start(error, i + 1);
    if (waits)
        m.console->resume();
}

void start_script(Machine &m)
{
    if (m.cfg.script.empty())
        return;
    m.script = std::make_unique<ScriptEngine>(m.cfg.script);
    m.sched.add(m.script.get());
}

// Starts the machine and runs the program on it. Any other exception than
// the program's end takes the machine down on its way out.
RunOutcome run_on(Machine &m, int (*entry)(int, char **), int argc, char **argv)
{
    RunOutcome run;
    try {
        bios_install();
        build_console(m, run.error);
        build_ports(m, run.error);
        start_ports(m, run.error);
        start_script(m);
        run.entered = true;
        m.sched.hold_wake_signals();
        run.code = entry(argc, argv);
    } catch (const ProgramExit &e) {
        run.code = e.code;
    } catch (...) {
        m.sched.release_wake_signals();
        tear_down(m);
        throw;
    }
    m.sched.release_wake_signals();
    return run;
}

} // namespace

int run_program(const MachineConfig &cfg, int (*entry)(int, char **), int argc, char **argv)
{
    if (!may_start(cfg))
        return 1;
    restore_host_at_exit();
    sysop_log_begin(cfg.log_path);
    auto owned = std::make_unique<Machine>(cfg);
    Machine &m = *owned;
    set_running_machine(&m);
    SignalGuard signals(cfg.signals_held_to_exit);
    const RunOutcome run = run_on(m, entry, argc, argv);
    if (cfg.at_exit)
        cfg.at_exit(run.code);
    const EndReport report = end_of_run(m, run);
    tear_down(m);
    owned.reset();
    print_end_report(report);
    return run.code;
}

} // namespace pc
