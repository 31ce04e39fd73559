// The whole-program runner: a fresh child per run with the results sent back,
// scripted caller and sysop, and the ways a run can end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/scenario.h"

namespace {

// Runs whole programs through scenario::run and checks the Result that comes back: exit code or
// signal, screen cells, reported values, standard error and the caller's bytes. The bodies drive
// the machine through BIOS interrupts and serial ports, with teletype and wait_key as helpers. A
// body runs in a child process, so it hands values out with scenario::report; a write to an
// ordinary variable would be lost to the parent. Later cases change the clock, COM1 or the console
// to reach timeouts, signals and absent devices.
void teletype(const char *s)
{
    for (; *s; ++s) {
        REGS r{};
        r.h.ah = VIDEO_TELETYPE;
        r.h.al = static_cast<uint8_t>(*s);
        int86(INT_VIDEO, &r, &r);
    }
}

// Peeks until the zero flag is clear, which means a key is queued, and only then takes it out. The
// result has the scan code in the high byte and the character in the low one, so a caller that
// wants the character masks with 0xFF.
uint16_t wait_key()
{
    for (;;) {
        REGS r{};
        r.h.ah = KBD_PEEK;
        int86(INT_KEYBOARD, &r, &r);
        if (!(r.x.flags & FLAG_ZERO)) {
            r.h.ah = KBD_READ;
            int86(INT_KEYBOARD, &r, &r);
            return r.x.ax;
        }
    }
}

int g_counter = 0; // a program-wide variable: fresh in every run

TEST(Scenario, BodyWritesTheScreenAndReports)
{
    scenario::Scenario s;
    s.body = [] {
        ++g_counter;
        teletype("HELLO\r\nWORLD");
        scenario::report("counter", g_counter);
        scenario::report("name", "stakora");
        return 3;
    };
    // The same Scenario runs twice: each child raises its own copy of the counter from 0 to 1. A
    // process shared between the runs would report 2 the second time.
    for (int run = 0; run < 2; ++run) {
        const scenario::Result r = scenario::run(s);
        ASSERT_EQ(r.exit_code, 3) << r.stderr_text;
        EXPECT_EQ(r.row(0).substr(0, 6), "HELLO ");
        EXPECT_EQ(r.row(1).substr(0, 5), "WORLD");
        EXPECT_EQ(r.ch(1, 0), 'W');
        EXPECT_EQ(r.attr(1, 0), 0x07);
        // The carriage return and line feed put WORLD at row 1, columns 0 to 4, which leaves the
        // cursor at column 5.
        EXPECT_EQ(r.cursor_row, 1);
        EXPECT_EQ(r.cursor_col, 5);
        EXPECT_EQ(scenario::reported(r, "counter"), "1") << "each run starts fresh";
        EXPECT_EQ(scenario::reported(r, "name"), "stakora");
        EXPECT_EQ(scenario::reported(r, "missing"), "");
    }
    EXPECT_EQ(g_counter, 0) << "the parent never ran the body";
}

// The parent's check of many reported values at once names each one that
// differs or is missing, and nothing when all match.
TEST(Scenario, MismatchesNameEachWrongOrMissingValue)
{
    // Filled by hand, as the check needs only the report text: one name=value pair a line.
    scenario::Result r;
    r.report = "len=4\nname=stakora\nneg=-7\n";
    // Wanted values of different types are compared as text, so the number 4 and the string "4"
    // both match len=4.
    EXPECT_EQ(scenario::mismatches(
                  r, {{"len", 4}, {"name", "stakora"}, {"neg", -7L}, {"len", std::string("4")}}),
              "");
    // Lines come in the order of the wanted list, a missing name shows as empty, and true is
    // compared as "1".
    EXPECT_EQ(
        scenario::mismatches(r, {{"len", 5}, {"name", "stakora"}, {"gone", 0}, {"neg", true}}),
        "  len: got \"4\", want \"5\"\n"
        "  gone: got \"\", want \"0\"\n"
        "  neg: got \"-7\", want \"1\"\n");
}

TEST(Scenario, ScriptedSysopAndCaller)
{
    scenario::Scenario s;
    // The first step waits for the prompt on the screen, then 5000 ms more, before it types y. The
    // second waits for "ready", which the body sends only over COM1, and answers Z without delay.
    pc::ScriptStep on_screen = scenario::sysop_keys("y", "Continue?", 5000);
    on_screen.on_screen = true;
    s.cfg.script = {on_screen, scenario::caller_sends("Z", "ready", 0)};
    s.body = [] {
        teletype("Continue?");
        // Read after the prompt is up, so the difference covers the step's delay and little else.
        const uint64_t t0 = pc::clock_now_us();
        const uint16_t key = wait_key();
        scenario::report("key", key & 0xFF);
        scenario::report("waited_ms", static_cast<long>((pc::clock_now_us() - t0) / 1000));
        // Tell the caller, then wait for the caller's answer on COM1.
        const unsigned base = 0x3F8;
        // Eight data bits, no parity, one stop bit. Bit 7 stays clear, so the base port is the
        // data register and not the divisor.
        outportb(base + 3, 0x03);
        for (const char *p = "ready"; *p; ++p) {
            // Bit 0x20 of the line status says the transmit register is empty; a byte written
            // sooner could overwrite the one before.
            while (!(inportb(base + 5) & 0x20)) {
            }
            outportb(base, static_cast<uint8_t>(*p));
        }
        outportb(base + 4, 0x0B); // DTR, RTS, OUT2: the modem is on line
        // Bit 0x01 of the line status says a received byte is ready, so the read of the base port
        // below gets real data.
        while (!(inportb(base + 5) & 0x01)) {
        }
        scenario::report("caller", inportb(base));
        return 0;
    };
    const scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    // to_string sees the character as an int, so both sides are its decimal code, "121" for y.
    EXPECT_EQ(scenario::reported(r, "key"), std::to_string('y'));
    const long waited = std::stol(scenario::reported(r, "waited_ms"));
    EXPECT_GE(waited, 5000) << "the step's delay is machine time";
    EXPECT_LT(waited, 5100);
    EXPECT_EQ(r.caller.find("ready") != std::string::npos, true) << r.caller;
    EXPECT_EQ(scenario::reported(r, "caller"), std::to_string('Z'));
}

TEST(Scenario, WaysARunEnds)
{
    scenario::Scenario exits;
    // The return type is spelled out because the body has no return statement from which to deduce
    // int.
    exits.body = []() -> int {
        teletype("bye");
        dos_exit(2);
    };
    const scenario::Result e = scenario::run(exits);
    EXPECT_EQ(e.exit_code, 2);
    EXPECT_EQ(e.row(0).substr(0, 3), "bye");

    scenario::Scenario crashes;
    crashes.body = []() -> int { std::abort(); };
    const scenario::Result c = scenario::run(crashes);
    // A child killed by a signal has no exit code: -1 stands in for it and signal tells which one
    // it was.
    EXPECT_EQ(c.exit_code, -1);
    EXPECT_EQ(c.signal, SIGABRT);

    scenario::Scenario hangs;
    hangs.cfg.clock = pc::ClockKind::Real;
    hangs.real_timeout_ms = 300;
    hangs.body = [] {
        for (;;)
            delivery_point();
        return 0;
    };
    const scenario::Result h = scenario::run(hangs);
    // The exit code is -1 here as after a crash, so timed_out is what tells the two apart.
    EXPECT_TRUE(h.timed_out);
    EXPECT_EQ(h.exit_code, -1);
}

TEST(Scenario, UnmappedComPortStopsTheProgramWithTheOption)
{
    scenario::Scenario s;
    s.cfg.com[0].backend = pc::LineKind::None;
    s.cfg.console = pc::ConsoleKind::None;
    s.body = [] {
        // The text tests the conversion: byte C4 is a line-drawing character in code page 437, the
        // blanks at the end of the first row are cut and the empty row is dropped, but the indent
        // of the last row stays.
        teletype("Opening the port \xC4\xC4   \r\n\r\n  second line");
        (void)inportb(0x3FD);
        // Reached only if the read of COM1's line status port came back; the empty value checked
        // below shows that it did not.
        scenario::report("went_on", 1);
        return 0;
    };
    const scenario::Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(scenario::reported(r, "went_on"), "");
    EXPECT_NE(r.stderr_text.find("COM1"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("--com1="), std::string::npos) << r.stderr_text;
    // With no console, the local screen goes to standard error, trimmed, in UTF-8.
    EXPECT_NE(r.stderr_text.find("Opening the port \u2500\u2500\n  second line\n"),
              std::string::npos)
        << r.stderr_text;
}

TEST(Scenario, TerminatingSignalDropsTheCarrier)
{
    scenario::Scenario s;
    s.body = [] {
        const unsigned base = 0x3F8;
        outportb(base + 4, 0x0B);
        scenario::report("dcd_before", (inportb(base + 6) & 0x80) != 0);
        std::raise(SIGTERM);
        // raise returns to the body, which then sees the carrier bit, 0x80 of the modem status,
        // fall and goes on to its own exit.
        while (inportb(base + 6) & 0x80) {
        }
        scenario::report("dcd_after", 0);
        return 1;
    };
    const scenario::Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(scenario::reported(r, "dcd_before"), "1");
    EXPECT_EQ(scenario::reported(r, "dcd_after"), "0") << "the door sees the carrier go";

    scenario::Scenario local; // no line to drop: the signal ends the program
    local.cfg.com[0].backend = pc::LineKind::None;
    local.body = [] {
        std::raise(SIGHUP);
        for (;;)
            delivery_point();
        return 0;
    };
    const scenario::Result l = scenario::run(local);
    EXPECT_EQ(l.exit_code, 1);
    EXPECT_NE(l.stderr_text.find("signal"), std::string::npos) << l.stderr_text;
}

// After a hang-up signal the real clock runs ahead: the program's own waits
// (a carrier watch, an off-hook pause) pass at once, and further signals do
// not cut its wind-down short.
TEST(Scenario, WindDownAfterSignalsRunsAheadOfTheRealClock)
{
    scenario::Scenario s;
    s.cfg.clock = pc::ClockKind::Real;
    s.body = [] {
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        // Both clocks are read after the first two signals, so they measure the wind-down alone.
        const uint64_t machine_before = pc::clock_now_us();
        const auto real_before = std::chrono::steady_clock::now();
        delay(8000);
        std::raise(SIGINT);
        delay(8000);
        scenario::report("machine_ms",
                         static_cast<long>((pc::clock_now_us() - machine_before) / 1000));
        scenario::report("real_ms",
                         static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - real_before)
                                               .count()));
        return 3;
    };
    const scenario::Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 3) << r.stderr_text;
    EXPECT_GE(std::stol(scenario::reported(r, "machine_ms")), 16000);
    // The two delays add up to 16000 ms of machine time. The real limit is below even one of them,
    // so neither can have been waited out in full.
    EXPECT_LT(std::stol(scenario::reported(r, "real_ms")), 8000) << "the waits took real time";
}

// A program that never ends after the host is gone is stopped all the same.
TEST(Scenario, WindDownHasAHardLimit)
{
    scenario::Scenario s;
    s.cfg.clock = pc::ClockKind::Real;
    s.body = [] {
        std::raise(SIGTERM);
        for (;;)
            delivery_point();
        return 0;
    };
    const scenario::Result r = scenario::run(s);
    // The 5 s in the message can't be machine time: the test above passes 16 s of that after its
    // signals and still ends with its own code.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find("still running 5 s after signal 15"), std::string::npos)
        << r.stderr_text;
}

} // namespace
