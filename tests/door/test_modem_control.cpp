// Modem control and the line supervision timer: DTR, the carrier sample,
// losses continuous and in short drops, idle bells and the time-out counted
// in timer ticks, suspending the watch, hanging up.
#include <gtest/gtest.h>

#include "tests/door/test_uart_driver_support.h"

using namespace serial_test;
using scenario::report;

namespace {

// Bounds the polling loop of the Idle test: ten of these are 11210 ticks, past the latest time-out
// expected there (9291), so a time-out that never comes fails the check instead of hanging the
// run.
constexpr long MINUTE_TICKS = 59 * 19;

// Text on the local screen through the BIOS teletype, for script steps that
// wait for it (the caller cannot see anything once the line is down).
void screen_mark(const std::string &text)
{
    for (char c : text) {
        // Clearing the whole register set first leaves the registers not assigned here at zero on
        // each call.
        REGS r{};
        r.h.ah = VIDEO_TELETYPE;
        r.h.al = static_cast<uint8_t>(c);
        int86(INT_VIDEO, &r, &r);
    }
}

// Without on_screen the script would look for the mark in what the caller receives, where it
// cannot turn up after the hang-up. CarrierBack steps depend on this, since they are waited for
// while the line is down.
pc::ScriptStep on_screen(pc::ScriptStep::Kind kind, const std::string &mark)
{
    pc::ScriptStep s = step(kind, mark);
    s.on_screen = true;
    return s;
}

TEST(ModemLines, CheckCdGivesTheWholeStatusByteOrZero)
{
    // With carrier the result must be the whole modem status byte, not just a flag; without it the
    // result must be 0 even when other status bits are set.
    for (int dcd : {1, 0}) {
        scenario::Scenario s;
        s.body = [&] {
            open_remote();
            if (!dcd)
                pc::caller_hangup();
            run_ms(20);
            // The log starts after the wait, so that its first entry is the status read made by
            // check_cd. That entry then gives the exact byte to compare the result with.
            pc::uart_log_start(1);
            report("cd", check_cd());
            report("log", log_text(0, true));
            return 0;
        };
        scenario::Result r = scenario::run(s);
        ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
        std::string log = scenario::reported(r, "log");
        ASSERT_EQ(log.substr(0, 3), "R6=");
        // The log entry has the value in hex after "R6=": an entry of "R6=B0" would give 0xB0, or
        // 176. Bit 7, tested below, is the carrier bit of the register.
        long msr = std::stol(log.substr(3, 2), nullptr, 16);
        EXPECT_EQ(reported_long(r, "cd"), dcd ? msr : 0) << "dcd " << dcd;
        if (dcd) {
            EXPECT_EQ(msr & 0x80, 0x80);
        }
    }
}

TEST(ModemLines, LowerAndRaiseDtr)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        pc::uart_log_start(1);
        lower_dtr();
        report("lower", log_text());
        report("dtr_low", dtr_state);
        // Starting the log again keeps the write made by lower_dtr out of the sequence checked for
        // raise_dtr.
        pc::uart_log_start(1);
        raise_dtr();
        report("raise", log_text());
        report("dtr_high", dtr_state);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"lower", "R4 W4:00"}, {"dtr_low", 0}}), "");
    // The order matters: interrupts off (W1:00), pending data and status read away, FIFOs set up
    // and the interrupt cause read, and only then interrupts on (W1:0D) and DTR, RTS and OUT2
    // raised (W4:0B). These eight accesses take exactly 35 characters; whatever is logged after
    // them is not compared.
    EXPECT_EQ(scenario::reported(r, "raise").substr(0, 35), "W1:00 R0 R6 R5 W2:C1 R2 W1:0D W4:0B");
    EXPECT_EQ(reported_long(r, "dtr_high"), 1);
}

TEST(CarrierWatch, ContinuousLossEndsTheVisitAtTheTenthSample)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        uint32_t t0 = ticks_since_start();
        pc::caller_hangup();
        run_until([] { return carrier_lost != 0; }, 10000);
        report("ticks", static_cast<long>(ticks_since_start() - t0));
        report("missing", cd_missing);
        report("dump", DUMP_USER);
        // Once the loss is declared the supervision counter must stop. Two more seconds are some
        // 36 timer ticks, enough for a counter still running to show.
        int frozen = sv_ticks;
        run_ms(2000);
        report("frozen", sv_ticks == frozen);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    // Samples on ticks 10, 19, ..., 91 after installation.
    EXPECT_GE(reported_long(r, "ticks"), 91);
    // Samples are nine ticks apart, so the tenth falls at 10 + 9 * 9 = 91. One tick more is
    // allowed because the loop sees the flag only when it next looks.
    EXPECT_LE(reported_long(r, "ticks"), 92);
    EXPECT_EQ(scenario::mismatches(r, {{"missing", 10}, {"dump", 1}, {"frozen", 1}}), "");
}

// Three drops of three samples each leave the visit on; the first sample of
// the fourth drop is the tenth without carrier and ends it.
TEST(CarrierWatch, ShortDropsAddUpToTen)
{
    scenario::Scenario s;
    // The script alternates hang-up and carrier back, each waiting for its own mark, so the body
    // decides when the line changes. The fourth hang-up has no return step because the visit ends
    // during that drop.
    for (int d = 0; d < 4; d++) {
        s.cfg.script.push_back(on_screen(pc::ScriptStep::Hangup, "#D" + std::to_string(d) + "#"));
        if (d < 3)
            s.cfg.script.push_back(
                on_screen(pc::ScriptStep::CarrierBack, "#B" + std::to_string(d) + "#"));
    }
    s.body = [&] {
        open_remote();
        std::string trace;
        for (int d = 0; d < 4; d++) {
            screen_mark("#D" + std::to_string(d) + "#");
            // The targets are 3, 6, 9 and 12. The last one is never reached: carrier_lost ends the
            // wait at 10.
            int target = 3 * (d + 1);
            run_until([&] { return cd_missing >= target || carrier_lost; }, 10000);
            trace += std::to_string(cd_missing) + (carrier_lost ? "L" : "") + " ";
            if (carrier_lost)
                break;
            screen_mark("#B" + std::to_string(d) + "#");
            // Two seconds with the carrier back must leave the count as it was, neither cleared
            // nor raised. This is why every number up to 9 stands twice in the expected trace.
            run_ms(2000);
            trace += std::to_string(cd_missing) + (carrier_lost ? "L" : "") + " ";
        }
        report("trace", trace);
        report("dump", DUMP_USER);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"trace", "3 3 6 6 9 9 10L "}, {"dump", 1}}), "");
}

// Idle supervision: a second is 19 ticks, a minute 59 seconds (1121 ticks).
// Bells at minutes 2, 3 and 4 (the caller hears them on a remote visit), the
// time-out at minute 5. A key resets the idle counters but not the tick
// phase: after a key at tick 3700 the next second ends at tick 3705.
struct IdleCase {
    const char *name;
    int local;
    long key_at;             // tick (after installation) of a caller's key; 0: none
    std::vector<long> bells; // ticks at which the caller hears a bell
    long timeout;            // tick of the time-out
    int refreshes;           // supervision minutes counted
};

class Idle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(Idle, BellsAndTimeOutCountedInTicks)
{
    const IdleCase c = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        if (c.local) {
            local = 1;
            open_port(1);
        } else {
            open_remote();
        }
        uint32_t t0 = ticks_since_start();
        std::string bells;
        size_t seen = 0;
        int refreshes = 0;
        bool key_sent = false;
        while (!kbd_timeout && ticks_since_start() - t0 < 10 * MINUTE_TICKS) {
            // A wait of 20 ms is shorter than a timer tick (about 55 ms), so the loop notes each
            // event close to its tick and a tolerance of two ticks is enough below.
            delay(20);
            long now = static_cast<long>(ticks_since_start() - t0);
            if (c.key_at && !key_sent && now >= c.key_at) {
                pc::caller_send("x");
                key_sent = true;
            }
            std::string got = pc::caller_received();
            // The received text keeps growing, and seen marks how far it has been searched, so
            // each bell is recorded once, with the tick at which it was noticed.
            for (; seen < got.size(); seen++)
                if (got[seen] == '\a')
                    bells += std::to_string(now) + " ";
            // Clearing the flag here makes the next minute visible as a new refresh. The loop
            // condition is tested only after this, so the refresh of the minute that brings the
            // time-out is still counted.
            if (status_refresh) {
                refreshes++;
                status_refresh = 0;
            }
        }
        report("bells", bells);
        report("timeout_at", static_cast<long>(ticks_since_start() - t0));
        report("dump", DUMP_USER);
        report("refreshes", refreshes);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::vector<long> ticks;
    std::string got = scenario::reported(r, "bells");
    // Each number was written with a space after it, so after the last one p equals the length and
    // the loop ends. An empty report gives no ticks at all.
    for (size_t p = 0; p < got.size(); p = got.find(' ', p) + 1)
        ticks.push_back(std::stol(got.substr(p)));
    ASSERT_EQ(ticks.size(), c.bells.size()) << got;
    for (size_t i = 0; i < c.bells.size(); i++) {
        EXPECT_GE(ticks[i], c.bells[i]) << got;
        EXPECT_LE(ticks[i], c.bells[i] + 2) << got;
    }
    EXPECT_GE(reported_long(r, "timeout_at"), c.timeout);
    EXPECT_LE(reported_long(r, "timeout_at"), c.timeout + 2);
    EXPECT_EQ(scenario::mismatches(r, {{"dump", 1}, {"refreshes", c.refreshes}}), "");
}

// Without a key the events fall on multiples of 1121: 2242, 3363, 4484 and 5605. With the key at
// 3700 the count restarts from the last second boundary, 194 * 19 = 3686, which gives 3686 + 2242
// = 5928 for the next bell and 3686 + 5605 = 9291 for the time-out. Three minutes before the key
// and five after it make eight refreshes.
INSTANTIATE_TEST_SUITE_P(
    Visits, Idle,
    ::testing::Values(
        IdleCase{"remote", 0, 0, {2242, 3363, 4484}, 5605, 5},
        IdleCase{"local_bells_stay_local", 1, 0, {}, 5605, 5},
        IdleCase{"key_in_fourth_minute", 0, 3700, {2242, 3363, 5928, 7049, 8170}, 9291, 8}),
    [](const auto &info) { return std::string(info.param.name); });

class Suspend : public ::testing::TestWithParam<int> {};

TEST_P(Suspend, WatchOffStopsSamplingIdleCountAndRefresh)
{
    const int debug_names = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        // Three seconds are about 54 ticks, enough for idle_seconds to leave zero, so the later
        // comparison shows a count held and not one that never started.
        run_ms(3000);
        int seconds = idle_seconds;
        if (debug_names)
            debug_on();
        else
            carrier_off();
        report("watch_off", carrier_watch);
        pc::caller_hangup();
        // This is 248 seconds, about 4515 ticks, so with the watch on the hang-up would be noticed
        // and four idle minutes (4484 ticks) would pass. Nothing may come of either while the
        // watch is off.
        run_ms(4 * 62000);
        report("lost", carrier_lost);
        report("idle_same", idle_seconds == seconds && idle_minutes == 0);
        report("refresh", status_refresh);
        report("missing", cd_missing);
        if (debug_names)
            debug_off();
        else
            carrier_on();
        report("watch_on", carrier_watch);
        // The line is still down, so sampling starts from a count of 0 and needs ten samples,
        // roughly five seconds, to declare the loss.
        run_until([] { return carrier_lost != 0; }, 8000);
        report("lost_after", carrier_lost);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"watch_off", 0},
                                       {"lost", 0},
                                       {"idle_same", 1},
                                       {"refresh", 0},
                                       {"missing", 0},
                                       {"watch_on", 1},
                                       {"lost_after", 1}}),
              "");
    EXPECT_EQ(r.caller, "");
}

INSTANTIATE_TEST_SUITE_P(Names, Suspend, ::testing::Values(0, 1), [](const auto &info) {
    return std::string(info.param ? "debug_on" : "carrier_off");
});

// The four flags set up the line before beep_caller is called; caller is the exact text expected
// at the other end, and dump the expected DUMP_USER.
struct BeepCase {
    const char *name;
    int local, busy, timeout, dcd;
    const char *caller;
    int dump;
};

class Beep : public ::testing::TestWithParam<BeepCase> {};

TEST_P(Beep, BellToTheCallerOnlyWhenTheLineIsFree)
{
    const BeepCase c = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        if (!c.dcd)
            pc::caller_hangup();
        run_ms(20);
        local = c.local;
        tx_busy = c.busy;
        kbd_timeout = c.timeout;
        beep_caller('\a');
        // With the transmitter free again, a bell that had been kept back would go out during the
        // next 50 ms. The busy case therefore shows that the bell is dropped, not delayed.
        tx_busy = 0;
        run_ms(50);
        // The whole case lasts about 70 ms, far less than the ten carrier samples need, so a
        // DUMP_USER of 1 without carrier comes from beep_caller and not from the timer.
        report("dump", DUMP_USER);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.caller, c.caller);
    EXPECT_EQ(reported_long(r, "dump"), c.dump);
}

INSTANTIATE_TEST_SUITE_P(Cases, Beep,
                         ::testing::Values(BeepCase{"sent", 0, 0, 0, 1, "\a", 0},
                                           BeepCase{"local", 1, 0, 0, 1, "", 0},
                                           BeepCase{"busy", 0, 1, 0, 1, "", 0},
                                           BeepCase{"at_timeout", 0, 0, 1, 1, "", 1},
                                           BeepCase{"no_carrier", 0, 0, 0, 0, "", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Hanging up: DTR dropped for two seconds, raised, one second, "ATH1\r"
// straight to the modem. Nothing without an active port.
class Offhook : public ::testing::TestWithParam<int> {};

TEST_P(Offhook, DropsDtrThenCommandsTheModem)
{
    const int active = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        // The caller has to be gone before open_remote, so that the port does not become active.
        if (!active)
            pc::caller_hangup();
        run_ms(20);
        open_remote();
        pc::uart_log_start(1);
        uint64_t t0 = pc::clock_now_us();
        force_offhook();
        report("ms", ms_since(t0));
        std::string mcr, thr;
        // The log holds reads as well as writes, and the transmit register shares its address with
        // the receive register, so only writes are collected.
        for (const pc::RegAccess &a : pc::uart_log(1)) {
            char tok[8];
            std::snprintf(tok, sizeof tok, "%02X ", a.value);
            if (a.write && a.reg == UART_MCR)
                mcr += tok;
            if (a.write && a.reg == UART_THR)
                thr += static_cast<char>(a.value);
        }
        report("mcr", mcr);
        report("thr", thr);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    if (active) {
        EXPECT_GE(reported_long(r, "ms"), 3000);
        // Two seconds low and one second high make 3000 ms; the remaining 300 ms leave room for
        // sending the command.
        EXPECT_LT(reported_long(r, "ms"), 3300);
        // Only the first two writes are compared: 00 drops DTR, and 0B raises it again together
        // with RTS and OUT2.
        EXPECT_EQ(scenario::reported(r, "mcr").substr(0, 6), "00 0B ");
        EXPECT_EQ(scenario::reported(r, "thr"), "ATH1\r");
        EXPECT_EQ(r.caller, ""); // the modem hung up on the DTR drop
    } else {
        EXPECT_EQ(scenario::mismatches(r, {{"ms", 0}, {"mcr", ""}, {"thr", ""}}), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, Offhook, ::testing::Values(1, 0), [](const auto &info) {
    return std::string(info.param ? "active" : "caller_gone");
});

} // namespace
