// The timer's rate, the BIOS tick count and the DOS date and time on the
// virtual clock.
#include <gtest/gtest.h>

#include "platform/devices/timer.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace {

// Checks the conversion between ticks and microseconds by itself, then the BIOS count, the DOS
// date and time and timer hooks on an inline machine. There delay() moves the clock on, and the
// counts are read before the body ends. The tests that take over INT_TIMER put the old handler
// back before they return.
TEST(Timer, TickTimesFollowTheDivisor)
{
    // A tick lasts about 54925.4 us and its time is cut to whole microseconds: 18 ticks make
    // 988657.2, kept as 988657. In the large rows, tick * 65536 * 1000000 passes 2^64 between
    // 281474976 and 281474977.
    struct Case {
        uint64_t tick;
        uint64_t us;
    } cases[] = {{0, 0},
                 {1, 54925},
                 {18, 988657},
                 {182, 9996423},
                 {1573040, 86399853031},
                 // On either side of where the products leave 64 bits.
                 {281474976, 15460125971675},
                 {281474977, 15460126026601},
                 {1000000000000, 54925401154224586}};
    for (const Case &c : cases) {
        EXPECT_EQ(pc::tick_time_us(c.tick), c.us) << c.tick;
        // The two functions must be exact inverses: the microsecond a tick starts at already
        // counts it, and the one before still belongs to the previous tick.
        EXPECT_EQ(pc::ticks_at_us(c.us), c.tick) << c.tick;
        // Tick 0 has no microsecond before it; the unsigned subtraction would wrap round.
        if (c.us) {
            EXPECT_EQ(pc::ticks_at_us(c.us - 1), c.tick - 1) << c.tick;
        }
    }
}

TEST(Timer, TicksOnTheVirtualClock)
{
    uint32_t after_10s = 0, after_1s = 0, bios_start = 0, bios_after = 0;
    uint64_t clock_after = 0;
    scenario::run_inline(scenario::inline_config(), [&] {
        bios_start = bios_ticks();
        delay(1000);
        after_1s = ticks_since_start();
        delay(9000);
        after_10s = ticks_since_start();
        bios_after = bios_ticks();
        clock_after = pc::clock_now_us();
        return 0;
    });
    EXPECT_EQ(after_1s, 18u);
    EXPECT_EQ(after_10s, 182u) << "18.2065 Hz";
    // 36000 s at 18.2065 ticks a second is 655434.4, hence 655435.
    EXPECT_EQ(bios_start, 655435u) << "10:00:00 in ticks since midnight, rounded up";
    EXPECT_EQ(bios_after - bios_start, 182u);
    EXPECT_GE(clock_after, 10000000u);
    // The clock may run a little past the ten seconds waited, by less than 100 ms.
    EXPECT_LT(clock_after, 10100000u);
}

TEST(Timer, DosDateAndTimeFromTheTicks)
{
    struct Case {
        const char *start;
        unsigned delay_ms;
        // The time comes from whole ticks, so 61 s after 10:00:00 reads 10:01:00: 655435 + 1110
        // ticks are 36060.997 s after midnight, and the fraction is dropped. dow counts from
        // Sunday as 0, so Tuesday is 2.
        int year, month, day, dow, hour, minute, second;
    } cases[] = {
        {"2026-12-22 10:00:00", 0, 2026, 12, 22, 2, 10, 0, 0},
        {"2026-12-22 10:00:00", 61000, 2026, 12, 22, 2, 10, 1, 0},
        {"2026-12-31 23:59:59", 2000, 2027, 1, 1, 5, 0, 0, 1},
        {"2028-02-28 23:59:30", 40000, 2028, 2, 29, 2, 0, 0, 10},
    };
    for (const Case &c : cases) {
        pc::MachineConfig cfg = scenario::inline_config();
        cfg.start_time = c.start;
        dosdate_t d{};
        dostime_t t{};
        scenario::run_inline(cfg, [&] {
            delay(c.delay_ms);
            dos_getdate(&d);
            dos_gettime(&t);
            return 0;
        });
        EXPECT_EQ(d.year, c.year) << c.start;
        EXPECT_EQ(d.month, c.month) << c.start;
        EXPECT_EQ(d.day, c.day) << c.start;
        EXPECT_EQ(d.dayofweek, c.dow) << c.start;
        EXPECT_EQ(t.hour, c.hour) << c.start;
        EXPECT_EQ(t.minute, c.minute) << c.start;
        EXPECT_EQ(t.second, c.second) << c.start;
    }
}

TEST(Timer, TimeStandsStillWithoutTheBiosHandler)
{
    uint32_t before = 0, after = 0;
    scenario::run_inline(scenario::inline_config(), [&] {
        isr_t bios = getvect(INT_TIMER);
        // Still sends the end of interrupt, so the timer is not left in service; what is missing
        // is the BIOS handler's counting.
        setvect(INT_TIMER, [](REGS *) { outportb(0x20, 0x20); }); // never chains
        before = bios_ticks();
        delay(2000);
        after = bios_ticks();
        setvect(INT_TIMER, bios);
        return 0;
    });
    EXPECT_EQ(before, after) << "the count is the BIOS handler's";
}

int g_hook_calls;
// Has to be filled before counting_hook is installed, since the hook calls through it on its first
// tick.
isr_t g_bios_timer;

void counting_hook(REGS *r)
{
    ++g_hook_calls;
    // Without the chain neither the BIOS count nor the end of interrupt would follow.
    g_bios_timer(r);
}

TEST(Timer, TicksMissedWithInterruptsOffAreCountedButFewAreRaised)
{
    g_hook_calls = 0;
    uint32_t ticks = 0;
    int calls_at_enable = 0;
    scenario::run_inline(scenario::inline_config(), [&] {
        g_bios_timer = getvect(INT_TIMER);
        setvect(INT_TIMER, counting_hook);
        disable();
        delay(2000); // 36 ticks pass with the flag clear
        enable();
        // Read straight after enable(), so the four calls are known to come from it and not from
        // the delivery points below.
        calls_at_enable = g_hook_calls;
        // Ten more chances for owed ticks to be raised, to show that none are.
        for (int i = 0; i < 10; ++i)
            delivery_point();
        ticks = ticks_since_start();
        setvect(INT_TIMER, g_bios_timer);
        return 0;
    });
    EXPECT_EQ(calls_at_enable, 4) << "the latched request, then the last three owed ticks";
    EXPECT_EQ(g_hook_calls, 4) << "and no burst of the other 32";
    EXPECT_EQ(ticks, 36u) << "the BIOS count keeps the time";
}

} // namespace
