// The idle poll: a program that polls without anything changing sleeps in
// poll() (real clock) or has its clock moved to the next event (virtual), and
// sees exactly what it would see polling flat out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/parts.h"
#include "platform/machine.h"
#include "platform/machine/terminal.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"
#include "tests/support/process_time.h"

namespace {

using process_time::cpu_seconds;
using process_time::wall_seconds;

// Polls a port and the keyboard until `ticks` timer ticks have passed and
// notes every tick value it saw change to.
struct PollRun {
    std::vector<uint32_t> seen;
    uint64_t sleeps = 0, clock_us = 0;
};

PollRun poll_for_ticks(pc::MachineConfig cfg, uint32_t ticks)
{
    PollRun run;
    scenario::run_inline(cfg, [&] {
        const uint32_t start = bios_ticks();
        uint32_t last = start;
        while (last - start < ticks) {
            REGS r{};
            r.h.ah = KBD_PEEK;
            int86(INT_KEYBOARD, &r, &r);
            (void)inportb(0x3F0);
            const uint32_t now = bios_ticks();
            if (now != last)
                run.seen.push_back(now - start);
            last = now;
        }
        run.sleeps = pc::idle_sleeps();
        run.clock_us = pc::clock_now_us();
        return 0;
    });
    return run;
}

bool consecutive(const std::vector<uint32_t> &v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != i + 1)
            return false;
    return true;
}

TEST(Idle, VirtualClockJumpsOverPolling)
{
    const double wall0 = wall_seconds();
    const PollRun run = poll_for_ticks(scenario::inline_config(), 1092); // a minute
    const double wall = wall_seconds() - wall0;
    EXPECT_EQ(run.seen.size(), 1092u);
    EXPECT_TRUE(consecutive(run.seen)) << "no tick may be skipped";
    EXPECT_GE(run.sleeps, 1092u);
    EXPECT_GE(run.clock_us, 59900000u);
    EXPECT_LT(wall, 1.0);
}

TEST(Idle, SleepingChangesNothingTheProgramSees)
{
    pc::MachineConfig busy = scenario::inline_config();
    busy.idle_sleep = false;
    const PollRun idle_run = poll_for_ticks(scenario::inline_config(), 36);
    const PollRun busy_run = poll_for_ticks(busy, 36);
    EXPECT_EQ(idle_run.seen, busy_run.seen);
    EXPECT_TRUE(consecutive(busy_run.seen));
    EXPECT_GT(idle_run.sleeps, 0u);
    EXPECT_EQ(busy_run.sleeps, 0u) << "the switch turns idling off";
}

// On the real clock the idle poll sleeps between ticks, and the switch turns
// that off; either way every tick is seen. (What it costs is measured by
// bench/bench_idle, not here.)
TEST(Idle, RealClockSleepsBetweenTicksUnlessBusyPolling)
{
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.clock = pc::ClockKind::Real;
    const double wall0 = wall_seconds();
    const PollRun idle_run = poll_for_ticks(cfg, 9); // about half a second
    EXPECT_GT(wall_seconds() - wall0, 0.45);
    EXPECT_TRUE(consecutive(idle_run.seen));
    EXPECT_GE(idle_run.sleeps, 9u) << "at least one sleep per tick";

    cfg.idle_sleep = false;
    const PollRun busy_run = poll_for_ticks(cfg, 3);
    EXPECT_TRUE(consecutive(busy_run.seen));
    EXPECT_EQ(busy_run.sleeps, 0u);
}

// A host source on a pipe: sets a flag when a byte comes.
struct PipeSource : pc::EventSource {
    int fd;
    volatile int got = 0;
    explicit PipeSource(int f) : fd(f) {}
    void add_pollfds(std::vector<pollfd> &fds) override { fds.push_back({fd, POLLIN, 0}); }
    void service(uint64_t) override
    {
        char c;
        if (::read(fd, &c, 1) == 1) {
            got = 1;
            pc::note_activity();
        }
    }
};

TEST(Idle, HostDescriptorWakesTheSleepAtOnce)
{
    int p[2];
    ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
    PipeSource src(p[0]);
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.clock = pc::ClockKind::Real;
    std::atomic<double> written{0};
    double seen = 0;
    uint64_t sleeps = 0;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        written = wall_seconds();
        (void)!::write(p[1], "x", 1);
    });
    scenario::run_inline(cfg, [&] {
        pc::add_event_source(&src);
        outportb(0x21, 0xFF); // no timer ticks: only the pipe can wake the machine
        while (!src.got)
            delivery_point();
        seen = wall_seconds();
        sleeps = pc::idle_sleeps();
        pc::remove_event_source(&src);
        return 0;
    });
    writer.join();
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_GT(sleeps, 0u);
    EXPECT_LT(seen - written, 0.05) << "woken by the descriptor, not by the 250 ms time-out";
}

// A source on a quiet pipe that counts what the machine hands it.
struct CountingSource : pc::EventSource {
    int fd;
    unsigned results = 0, flushes = 0;
    explicit CountingSource(int f) : fd(f) {}
    void add_pollfds(std::vector<pollfd> &fds) override { fds.push_back({fd, POLLIN, 0}); }
    void poll_result(const pollfd *, size_t) override { ++results; }
    void service(uint64_t) override {}
    void flush() override { ++flushes; }
};

// An idle machine makes one poll() per sleep (one sleep per tick) and tells
// a source about its descriptors only when poll() found something; held
// output is offered at every sleep.
TEST(Idle, OnePollPerSleepAndQuietDescriptorsLeftAlone)
{
    int p[2];
    ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
    CountingSource src(p[0]);
    uint64_t sleeps = 0, polls = 0;
    scenario::run_inline(scenario::inline_config(), [&] {
        pc::add_event_source(&src);
        const uint64_t sleeps0 = pc::idle_sleeps(), polls0 = pc::host_polls();
        const uint32_t start = bios_ticks();
        while (bios_ticks() - start < 36) {
            REGS r{};
            r.h.ah = KBD_PEEK;
            int86(INT_KEYBOARD, &r, &r);
        }
        sleeps = pc::idle_sleeps() - sleeps0;
        polls = pc::host_polls() - polls0;
        pc::remove_event_source(&src);
        return 0;
    });
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_GE(sleeps, 36u);
    EXPECT_GE(polls, sleeps);
    EXPECT_LE(polls, sleeps + 1) << "no polls beside the sleeps' own";
    EXPECT_EQ(src.results, 0u) << "nothing came, so nothing to hand over";
    EXPECT_GE(src.flushes, sleeps);
}

// A wait that releases its time slice (int 2Fh, 1680h) on every quiet pass
// sleeps on that pass instead of after a run of them, still sees every
// tick, and stays awake while a key waits in the BIOS queue.
TEST(Idle, ReleasedTimeSliceSleepsAtOnce)
{
    struct Run {
        std::vector<uint32_t> seen;
        uint64_t passes = 0, sleeps = 0, sleeps_with_key = 0;
        uint8_t al = 0, other_al = 0;
    } run;
    scenario::run_inline(scenario::inline_config(), [&] {
        const uint64_t sleeps0 = pc::idle_sleeps();
        const uint32_t start = bios_ticks();
        uint32_t last = start;
        while (last - start < 36) {
            REGS r{};
            r.x.ax = MPX_RELEASE_SLICE;
            int86(INT_MULTIPLEX, &r, &r);
            run.al = r.h.al;
            ++run.passes;
            const uint32_t now = bios_ticks();
            if (now != last)
                run.seen.push_back(now - start);
            last = now;
        }
        run.sleeps = pc::idle_sleeps() - sleeps0;

        pc::keyboard_push_word(0x1C0D);
        const uint64_t before = pc::idle_sleeps();
        for (int i = 0; i < 10; ++i) {
            REGS r{};
            r.x.ax = MPX_RELEASE_SLICE;
            int86(INT_MULTIPLEX, &r, &r);
        }
        run.sleeps_with_key = pc::idle_sleeps() - before;

        REGS other{};
        other.x.ax = 0x1234;
        int86(INT_MULTIPLEX, &other, &other);
        run.other_al = other.h.al;
        return 0;
    });
    EXPECT_TRUE(consecutive(run.seen));
    EXPECT_EQ(run.seen.size(), 36u);
    EXPECT_GE(run.sleeps, 36u);
    EXPECT_LE(run.passes, 2 * run.sleeps) << "one quiet pass per sleep, not a run of them";
    EXPECT_EQ(run.al, 0);
    EXPECT_EQ(run.sleeps_with_key, 0u) << "a waiting key is news to the program";
    EXPECT_EQ(run.other_al, 0x34) << "other multiplex functions come back unchanged";
}

TEST(Idle, DelayJumpsOnTheVirtualClockAndSleepsOnTheRealOne)
{
    uint32_t ticks = 0;
    uint64_t clock_us = 0;
    const double wall0 = wall_seconds();
    scenario::run_inline(scenario::inline_config(), [&] {
        delay(300000); // five minutes
        ticks = ticks_since_start();
        clock_us = pc::clock_now_us();
        return 0;
    });
    EXPECT_LT(wall_seconds() - wall0, 1.0);
    EXPECT_EQ(ticks, 5461u);
    EXPECT_GE(clock_us, 300000000u);

    pc::MachineConfig real = scenario::inline_config();
    real.clock = pc::ClockKind::Real;
    const double cpu0 = cpu_seconds(), wall1 = wall_seconds();
    scenario::run_inline(real, [&] {
        delay(200);
        ticks = ticks_since_start();
        return 0;
    });
    const double wall = wall_seconds() - wall1;
    EXPECT_GE(wall, 0.2);
    EXPECT_LT(cpu_seconds() - cpu0, 0.05 * wall + 0.005);
    EXPECT_GE(ticks, 3u) << "interrupts are served during the wait";
}

} // namespace
