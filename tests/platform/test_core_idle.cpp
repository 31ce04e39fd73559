// The idle poll: a program that polls without anything changing sleeps in
// poll() (real clock) or has its clock moved to the next event (virtual), and
// sees exactly what it would see polling flat out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/parts.h"
#include "platform/devices/timer.h"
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

// ---- Quiet ticks: a released time slice that names the tick to wake for ----

unsigned g_ticks_counted;
isr_t g_chained_timer;

void counting_timer(REGS *r)
{
    ++g_ticks_counted;
    g_chained_timer(r);
}

void on_user_tick(REGS *) {}

void release_slice(uint16_t quiet_ticks)
{
    REGS r{};
    r.x.ax = MPX_RELEASE_SLICE;
    r.x.bx = quiet_ticks;
    int86(INT_MULTIPLEX, &r, &r);
}

struct QuietCase {
    const char *name;
    uint16_t quiet_ticks;
    bool tick_by_tick;
    bool user_tick_hook; // a handler on int 1Ch, which has not said it may sleep
    unsigned ticks_per_sleep;
};

class QuietTicks : public ::testing::TestWithParam<QuietCase> {};

// One release sleeps until the named tick; every tick before it reaches
// int 08h on waking, and the BIOS count and the clock are where they would
// be tick by tick.
TEST_P(QuietTicks, OneSleepUntilTheNamedTickWithEveryTickCounted)
{
    const QuietCase &c = GetParam();
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.tick_by_tick = c.tick_by_tick;
    struct {
        unsigned counted = 0;
        uint32_t bios = 0;
        uint64_t sleeps = 0, clock_us = 0;
    } run;
    scenario::run_inline(cfg, [&] {
        g_ticks_counted = 0;
        g_chained_timer = getvect(INT_TIMER);
        setvect(INT_TIMER, counting_timer);
        if (c.user_tick_hook)
            setvect(0x1C, on_user_tick);
        const uint32_t bios0 = bios_ticks();
        const uint64_t sleeps0 = pc::idle_sleeps();
        release_slice(c.quiet_ticks);
        run.counted = g_ticks_counted;
        run.bios = bios_ticks() - bios0;
        run.sleeps = pc::idle_sleeps() - sleeps0;
        run.clock_us = pc::clock_now_us();
        setvect(INT_TIMER, g_chained_timer);
        return 0;
    });
    EXPECT_EQ(run.counted, c.ticks_per_sleep);
    EXPECT_EQ(run.bios, c.ticks_per_sleep);
    EXPECT_EQ(run.sleeps, 1u);
    EXPECT_GE(run.clock_us, pc::tick_time_us(c.ticks_per_sleep));
    EXPECT_LT(run.clock_us, pc::tick_time_us(c.ticks_per_sleep) + 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietTicks,
                         ::testing::Values(QuietCase{"FortyTicks", 40, false, false, 40},
                                           QuietCase{"AnHour", 0xFFFF, false, false, 0xFFFF},
                                           QuietCase{"NoneNamed", 0, false, false, 1},
                                           QuietCase{"TheNextTick", 1, false, false, 1},
                                           QuietCase{"TickByTickRun", 40, true, false, 1},
                                           QuietCase{"HandlerOnInt1C", 40, false, true, 1}),
                         [](const ::testing::TestParamInfo<QuietCase> &info) {
                             return std::string(info.param.name);
                         });

// Something that comes first ends the sleep; the ticks before it have all
// been counted when the program looks, by its handler and in the BIOS count.
TEST(Idle, AnEventEndsAQuietSleepWithTheTicksBeforeItCounted)
{
    pc::MachineConfig cfg = scenario::inline_config();
    pc::ScriptStep key;
    key.kind = pc::ScriptStep::SysopKeyWord;
    key.key = 0x1C0D;
    key.after_ms = 300;
    cfg.script = {key};
    unsigned counted = 0, bios_counted = 0;
    uint64_t clock_us = 0;
    int waiting = 0;
    scenario::run_inline(cfg, [&] {
        g_ticks_counted = 0;
        g_chained_timer = getvect(INT_TIMER);
        setvect(INT_TIMER, counting_timer);
        const uint32_t bios_before = bios_ticks();
        release_slice(1000);
        counted = g_ticks_counted;
        bios_counted = bios_ticks() - bios_before;
        clock_us = pc::clock_now_us();
        REGS peek{};
        peek.h.ah = KBD_PEEK;
        int86(INT_KEYBOARD, &peek, &peek);
        waiting = (peek.x.flags & FLAG_ZERO) ? 0 : 1;
        setvect(INT_TIMER, g_chained_timer);
        return 0;
    });
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(counted, pc::ticks_at_us(300000));
    EXPECT_EQ(bios_counted, counted);
    EXPECT_GE(clock_us, 300000u);
    EXPECT_LT(clock_us, 301000u);
}

// A tick that falls due on the very point where the program releases its
// slice runs its handler then and there, without a sleep inside the handler
// (which would count it late and lose the ticks held for the release).
TEST(Idle, ATickDueAsTheSliceIsReleasedIsCountedOnTime)
{
    struct {
        unsigned first = 0, second = 0;
        uint64_t first_us = 0, second_us = 0;
    } run;
    scenario::run_inline(scenario::inline_config(), [&] {
        g_ticks_counted = 0;
        g_chained_timer = getvect(INT_TIMER);
        setvect(INT_TIMER, counting_timer);
        // Busy until two points before the first tick: int86's point and
        // the release's own, on which the tick falls due.
        while (pc::clock_now_us() + 2 < pc::tick_time_us(1)) {
            pc::note_activity();
            delivery_point();
        }
        release_slice(40);
        run.first = g_ticks_counted;
        run.first_us = pc::clock_now_us();
        release_slice(39);
        run.second = g_ticks_counted;
        run.second_us = pc::clock_now_us();
        setvect(INT_TIMER, g_chained_timer);
        return 0;
    });
    EXPECT_EQ(run.first, 1u);
    EXPECT_LT(run.first_us, pc::tick_time_us(1) + 1000);
    EXPECT_EQ(run.second, 40u);
    EXPECT_LT(run.second_us, pc::tick_time_us(40) + 1000);
}

// A hang-up signal ends the longest sleep at once, also one that came after
// the program's last look at the signals, while the machine was deciding to
// sleep (here: while it serviced its sources).
struct SignalOnService : pc::EventSource {
    bool armed = false;
    void service(uint64_t) override
    {
        if (armed) {
            armed = false;
            ::raise(SIGHUP);
        }
    }
};

TEST(Idle, AHangupSignalEndsAQuietSleepAtOnce)
{
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.clock = pc::ClockKind::Real;
    const double wall0 = wall_seconds();
    const pid_t sender = ::fork();
    if (sender == 0) {
        ::usleep(150000);
        ::kill(::getppid(), SIGHUP);
        ::_exit(0);
    }
    const int code = scenario::run_inline(cfg, [] {
        for (;;)
            release_slice(0xFFFF); // an hour
        return 0;
    });
    const double woke = wall_seconds() - wall0;
    ::waitpid(sender, nullptr, 0);
    EXPECT_EQ(code, 1) << "the signal ends a program without lines";
    EXPECT_GE(woke, 0.14);
    EXPECT_LT(woke, 0.6);

    SignalOnService src;
    const pid_t backstop = ::fork(); // a sleep that missed the signal ends after 1 s
    if (backstop == 0) {
        ::usleep(1000000);
        ::kill(::getppid(), SIGHUP);
        ::_exit(0);
    }
    const double wall1 = wall_seconds();
    const int code2 = scenario::run_inline(cfg, [&] {
        pc::add_event_source(&src);
        src.armed = true;
        for (;;)
            release_slice(0xFFFF);
        return 0;
    });
    const double ended = wall_seconds() - wall1;
    ::kill(backstop, SIGKILL);
    ::waitpid(backstop, nullptr, 0);
    EXPECT_EQ(code2, 1);
    EXPECT_LT(ended, 0.5) << "the signal before the sleep was news to it";
}

} // namespace
