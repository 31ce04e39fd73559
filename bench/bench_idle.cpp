// What a node costs while its program polls the keyboard and the serial port
// with nothing happening: processor time on the real clock, and wall time for
// five minutes of machine time on the virtual clock.
//   bench_idle [SECONDS]   (real-clock run, default 10)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/process_time.h"

namespace {

uint32_t g_ticks; // how long the program polls, in timer ticks
unsigned long g_passes;

int poll_program(int, char **)
{
    const unsigned base = 0x3F8;
    const uint32_t start = ticks_since_start();
    g_passes = 0;
    while (ticks_since_start() - start < g_ticks) {
        REGS r{};
        r.h.ah = KBD_PEEK;
        int86(INT_KEYBOARD, &r, &r);
        (void)inportb(base + 5); // line status
        (void)inportb(base + 6); // modem status
        ++g_passes;
    }
    return 0;
}

using process_time::cpu_seconds;
using process_time::wall_seconds;

struct Figures {
    double cpu, wall;
    uint64_t machine_us, sleeps;
};

Figures run(pc::ClockKind clock, bool idle_sleep, double machine_seconds)
{
    pc::MachineConfig cfg;
    cfg.clock = clock;
    cfg.start_time = "2026-12-22 10:00:00";
    cfg.console = pc::ConsoleKind::Memory;
    cfg.idle_sleep = idle_sleep;
    cfg.com[0].backend = pc::LineKind::Peer;
    Figures f{};
    cfg.at_exit = [&f](int) {
        f.machine_us = pc::clock_now_us();
        f.sleeps = pc::idle_sleeps();
    };
    g_ticks = static_cast<uint32_t>(machine_seconds * PIT_HZ / 65536.0);
    char name[] = "bench_idle";
    char *argv[] = {name, nullptr};
    const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    pc::run_program(cfg, poll_program, 1, argv);
    f.cpu = cpu_seconds() - cpu0;
    f.wall = wall_seconds() - wall0;
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s machine %7.1f s  wall %7.3f s  cpu %7.3f s (%5.2f%% of a core)  "
                "sleeps %llu  passes %lu\n",
                what, static_cast<double>(f.machine_us) / 1e6, f.wall, f.cpu,
                100.0 * f.cpu / f.wall, static_cast<unsigned long long>(f.sleeps), g_passes);
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    print("real clock, idle poll", run(pc::ClockKind::Real, true, seconds));
    print("real clock, busy poll (1 s)", run(pc::ClockKind::Real, false, 1.0));
    const Figures v = run(pc::ClockKind::Virtual, true, 300.0);
    print("virtual clock, 5 minutes", v);
    std::printf("goals: real-clock cpu under 1%% of a core; 5 virtual minutes under 1 s wall "
                "(%.3f s)\n",
                v.wall);
    return 0;
}
