// The machine: its parts put together, the running one, its answer to the
// host's signals and to a host that is gone, and the parts.h calls through
// which the rooms reach it.
#include "platform/machine/machine_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/bios.h"

namespace pc {

Machine *g_machine = nullptr;

namespace {

// Real time the program gets to end after the host is gone; its own waits
// pass at once by then, so only a program that is stuck reaches it.
constexpr uint64_t kWindDownLimitUs = 5000000;
const char *const kDefaultVirtualStart = "2026-01-01 00:00:00";

CivilTime start_time_of(const MachineConfig &cfg)
{
    CivilTime t;
    if (cfg.clock == ClockKind::Real)
        return host_local_time();
    parse_civil_time(cfg.start_time.empty() ? kDefaultVirtualStart : cfg.start_time, t);
    return t;
}

// The bus reached a port nothing is mapped at: one of a COM port that has
// no line stops the program with the option to give it one.
void stop_at_unconfigured_com(unsigned port)
{
    if (const int com = com_of_port(port))
        stop_program(unconfigured_com_message(com));
}

std::string signal_text(int sig)
{
    return "signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
}

} // namespace

Machine *machine_or_null() { return g_machine; }

void no_machine_running()
{
    std::fprintf(stderr, "platform: no machine is running\n");
    std::abort();
}

void set_running_machine(Machine *m) { g_machine = m; }

// A hang-up or terminating signal the program has not looked at yet.
static bool host_signal_news()
{
    return g_machine && g_machine->signals_seen != host_signal_count();
}

void stop_program(const std::string &message)
{
    if (g_machine && g_machine->stop_message.empty())
        g_machine->stop_message = message;
    throw ProgramExit{1};
}

Machine::Machine(const MachineConfig &config)
    : cfg(config), clock(config.clock == ClockKind::Virtual), timer(pic, start_time_of(config)),
      sched(clock, timer, pic, cpu, config.idle_sleep)
{
    bus.map(0x20, 2, &pic);
    bus.on_unmapped(stop_at_unconfigured_com);
    install_board_vectors(cpu);
    cpu.interrupt_flag = true; // a DOS program starts with interrupts on
    for (int sig : {SIGHUP, SIGTERM, SIGINT})
        sched.add_wake_signal(sig, host_signal_news);
}

Machine::~Machine() = default;

// Any hang-up or terminating signal, the first or a later one, drops every
// line as a lost carrier; the program winds down as for one. Further
// signals do not cut that short (BBSes send several); the limit does.
void Machine::on_host_signal()
{
    const bool first = signals_seen == 0;
    signals_seen = host_signal_count();
    bool any_line = false;
    for (auto &p : ports)
        if (p) {
            p->host_hangup(); // the modem loses the carrier
            any_line = true;
        }
    sched.note_activity();
    if (!any_line)
        stop_program("program ended by " + signal_text(last_host_signal()));
    if (first)
        stop_reason = signal_text(last_host_signal());
    host_gone();
}

void Machine::host_gone()
{
    clock.start_run_ahead();
    sched.note_activity();
    if (!wind_down_limit)
        wind_down_limit = host_monotonic_us() + kWindDownLimitUs;
}

void Machine::stop_wind_down()
{
    wind_down_limit = 0;
    stop_program("program ended: still running " + std::to_string(kWindDownLimitUs / 1000000) +
                 " s after " +
                 (stop_reason.empty() ? std::string("the line was gone") : stop_reason));
}

// ---- parts.h ---------------------------------------------------------------

void map_ports(unsigned first, unsigned count, PortDevice *dev)
{
    if (g_machine)
        g_machine->bus.map(first, count, dev);
}

void set_irq_line(int irq, bool level)
{
    if (g_machine && irq >= 0 && irq < 8)
        g_machine->pic.set_line(irq, level);
}

uint64_t now_us() { return g_machine ? g_machine->clock.now() : host_monotonic_us(); }

void note_activity()
{
    if (g_machine)
        g_machine->sched.note_activity();
}

void add_wake_signal(int sig, bool (*news)())
{
    if (g_machine)
        g_machine->sched.add_wake_signal(sig, news);
}

void add_event_source(EventSource *src)
{
    if (g_machine)
        g_machine->sched.add(src);
}

void remove_event_source(EventSource *src)
{
    if (g_machine)
        g_machine->sched.remove(src);
}

} // namespace pc
