// Transmit path: the queue's limits and priority insertion, the wait for
// room, the drain, flow control by CTS and Ctrl-K, and modem commands.
#include <gtest/gtest.h>

#include "tests/door/test_uart_driver_support.h"

using namespace serial_test;
using scenario::report;

namespace {

// The script raises CTS, because the test body is blocked inside transmit_data or the drain at
// that moment and cannot do it itself.
pc::ScriptStep cts_high_after(uint32_t ms) { return step(pc::ScriptStep::CtsHigh, "", ms); }

// The text is longer than the queue, so transmit_data has to stop halfway, wait for the scripted
// CTS and then queue the rest. With the read index at 0 the queue takes 4095 bytes and leaves 905
// for after the wait.
TEST(TransmitData, FiveThousandBytesIntoAStoppedTransmitter)
{
    scenario::Scenario s;
    s.cfg.script = {cts_high_after(3000)};
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(false);
        // Gives the CTS change time to reach the driver, so that no byte slips out before the
        // queue is filled.
        run_ms(20);
        // Sample the queue from the timer while transmit_data waits.
        static long sample[5];
        // These are static because the handler below must be a lambda without captures to convert
        // to the vector type, and such a lambda can still use statics.
        static isr_t prev;
        static uint64_t at;
        at = pc::clock_now_us() + 1000000;
        // The old vector has to be saved before the new one is set, or the handler would chain to
        // itself.
        prev = getvect(INT_TIMER);
        setvect(INT_TIMER, [](REGS *r) {
            // A nonzero time arms the sample and clearing it disarms it, so the queue is recorded
            // on a single tick, about one second into the wait and well before CTS returns.
            if (at && pc::clock_now_us() >= at) {
                sample[0] = TQUEUE.count;
                sample[1] = TQUEUE.head;
                sample[2] = TQUEUE.tail;
                sample[3] = tqueue_overflow;
                sample[4] = tqueue_free();
                at = 0;
            }
            // Passes each tick on to the previous handler, so the timer work that was hooked
            // before goes on during the wait.
            prev(r);
        });
        std::string text = bytes(5000);
        uint64_t t0 = pc::clock_now_us();
        transmit_data(text.c_str());
        report("waited_ms", ms_since(t0));
        report("count", sample[0]);
        report("head", sample[1]);
        report("tail", sample[2]);
        report("overflow", sample[3]);
        report("free", sample[4]);
        // transmit_data returns once the last byte is queued, not once it is sent, so the queue
        // still has to empty.
        run_until([] { return tqueue_len() == 0; }, 2000);
        // An empty queue can leave the last burst inside the UART; the pause lets it reach the
        // caller before the comparison.
        run_ms(100);
        report("all", pc::caller_received() == text);
        // The wait ends with the write index still on slot 4095. Of the 905 remaining bytes the
        // first goes there and the other 904 wrap round into slots 0 to 903, which leaves the
        // index at 904.
        report("head_after", TQUEUE.head);
        report("slot_last", TQUEUE.buf[4095] == static_cast<unsigned char>(text[4095]));
        // Byte 4096 of the text is the first one after the wrap, so it lands in slot 0 over a byte
        // that was already sent.
        report("slot_0", TQUEUE.buf[0] == static_cast<unsigned char>(text[4096]));
        report("overflow_after", tqueue_overflow);
        // Packs three flags into one number; the expected 0 means that the long wait left neither
        // a hold nor an end of the visit behind.
        report("flags", flow_held * 100 + DUMP_USER * 10 + carrier_lost);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"count", 4095},
                                       {"head", 4095},
                                       {"tail", 0},
                                       {"overflow", 1},
                                       {"free", 0},
                                       {"all", 1},
                                       {"head_after", 904},
                                       {"slot_last", 1},
                                       {"slot_0", 1},
                                       {"overflow_after", 0},
                                       {"flags", 0}}),
              "");
    // The lower bound shows that transmit_data really blocked until CTS came back, rather than
    // returning early with part of the text.
    EXPECT_GE(reported_long(r, "waited_ms"), 2800);
}

// Once the write index is on the last slot a byte is refused even with room
// left: transmit_char drops it (counted), transmit_data waits for the queue
// to empty and clears the counter.
TEST(TransmitChar, RefusedOnTheLastSlotAndCountedUntilAWaitClearsIt)
{
    scenario::Scenario s;
    // A slow paced line keeps the queue partly full: at about ten bits a byte, 1200 bit/s is some
    // 120 bytes a second, so 150 ms frees only a few of the 4095 occupied slots.
    s.cfg.com[0].paced = true;
    s.cfg.com[0].speed = 1200;
    s.body = [&] {
        open_remote();
        // 4095 bytes fill slots 0 to 4094 and leave the write index on slot 4095, the position at
        // which the next byte is refused.
        std::string text = bytes(4095);
        transmit_data(text.c_str());
        run_ms(150);
        int before = tqueue_len();
        transmit_char('!');
        report("room", tqueue_free() > 0);
        report("overflow", tqueue_overflow);
        // The transmitter keeps sending meanwhile, so the length may shrink; it must only not grow
        // by the refused byte.
        report("unchanged", tqueue_len() <= before);
        // This call returns only after the 4095 bytes have drained, which takes about half a
        // minute of simulated time at this speed.
        transmit_data("Z");
        report("overflow_after", tqueue_overflow);
        run_until([] { return tqueue_len() == 0; }, 2000);
        run_ms(100);
        // The refused '!' must be missing from the caller's text, while the 'Z' that waited
        // arrives after all the rest.
        report("all", pc::caller_received() == text + "Z");
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(
        scenario::mismatches(
            r, {{"room", 1}, {"overflow", 1}, {"unchanged", 1}, {"overflow_after", 0}, {"all", 1}}),
        "");
}

// CTS is held low so that the text is still whole in the queue when XOFF is inserted. The
// insertion steps the read index back one slot and writes there, so nothing already queued has to
// move.
TEST(PriorityInsertion, GoesAheadOfQueuedOutput)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(false);
        run_ms(20);
        std::string text = bytes(100);
        transmit_data(text.c_str());
        tqueue_push_front(XOFF);
        // The slot under the read index is the next byte to leave, so this checks the position of
        // the insertion before anything is sent.
        report("front", TQUEUE.buf[TQUEUE.tail]);
        report("len", tqueue_len());
        pc::caller_set_cts(true);
        run_until([] { return tqueue_len() == 0; }, 2000);
        run_ms(100);
        report("order", pc::caller_received() == "\x13" + text);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"front", 0x13}, {"len", 101}, {"order", 1}}), "");
}

// A priority insertion into a full queue moves the read index back onto the
// last slot, where the write index also stands: the queue must still refuse
// by its count, and a second insertion replaces the first unsent one.
TEST(PriorityInsertion, FullQueueRefusesByCountAndKeepsUnsentOutput)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(false);
        run_ms(20);
        std::string text = bytes(4095);
        // Exactly 4095 bytes fit without a wait; one more would block here, since CTS is low and
        // nothing raises it.
        transmit_data(text.c_str());
        tqueue_push_front(XOFF);
        // The factor 10000 is larger than any index, so both can be read from one number: 40954095
        // means that head and tail are both 4095.
        report("indices", TQUEUE.head * 10000L + TQUEUE.tail);
        // The counter is read first because only the one refusal below is to be measured, whatever
        // it held before.
        int overflow = tqueue_overflow;
        // With both indices equal, a test on the indices alone would take the queue for empty. The
        // count of 4096 is what makes tqueue_put return 0.
        report("put", tqueue_put('z'));
        report("counted", tqueue_overflow - overflow);
        report("len", tqueue_len());
        report("free", tqueue_free());
        // An accepted 'z' would have been written to slot 4095, the write index, and so over the
        // unsent XOFF.
        report("kept", TQUEUE.buf[4095]);
        // There is no slot left to step back to, so the XON takes the place of the XOFF. The
        // length stays at 4096 and no queued text is lost.
        tqueue_push_front(XON);
        report("len2", tqueue_len());
        pc::caller_set_cts(true);
        run_until([] { return tqueue_len() == 0; }, 2000);
        run_ms(100);
        // Only the second flow control byte goes out, followed by all 4095 bytes of text.
        report("order", pc::caller_received() == "\x11" + text);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"indices", 4095L * 10000 + 4095},
                                       {"put", 0},
                                       {"counted", 1},
                                       {"len", 4096},
                                       {"free", 0},
                                       {"kept", 0x13},
                                       {"len2", 4096},
                                       {"order", 1}}),
              "");
}

// An insertion while the transmitter is idle but the FIFO still sends the
// end of a short burst: the burst it writes must not overflow the FIFO.
TEST(PriorityInsertion, IdleTransmitterWithAFillingFifoLosesNothing)
{
    scenario::Scenario s;
    // Pacing is essential here: on an unpaced line the FIFO would be empty at once and could not
    // overflow.
    s.cfg.com[0].paced = true;
    s.cfg.com[0].speed = 2400;
    s.body = [&] {
        open_remote();
        std::string first = bytes(40, 'a'), then = bytes(30, 'A');
        transmit_data(first.c_str());
        // 40 = 15 + 15 + 10: after the short third burst the queue is empty,
        // the transmitter marked idle and about ten bytes still in the FIFO.
        run_until([] { return tx_busy == 0 && tqueue_len() == 0; }, 2000);
        transmit_data(then.c_str());
        // The FIFO still holds the end of the first text, so a full burst written now would not
        // fit. The order expected below also demands that no byte of the second text goes into the
        // FIFO ahead of this XON.
        tqueue_push_front(XON);
        run_until([] { return tqueue_len() == 0; }, 5000);
        run_ms(200);
        report("out", pc::caller_received() == first + "\x11" + then);
        // 40 + 1 + 30 = 71. The size is reported beside the comparison so that a failure tells
        // lost bytes from bytes in the wrong order.
        report("size", static_cast<long>(pc::caller_received().size()));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"size", 71}, {"out", 1}}), "");
}

// One starting state and its outcome. lost, enabled and ctrlk_in are written to carrier_lost,
// ctrlk_enabled and ctrlk_received before the call; ctrlk_out and len are what ctrlk_received and
// the queue length must be afterwards.
struct DataCase {
    const char *name;
    int lost;
    const char *text;
    int enabled;
    int ctrlk_in;
    int ctrlk_out;
    int len;
};

class TransmitDataFlags : public ::testing::TestWithParam<DataCase> {};

TEST_P(TransmitDataFlags, QueuesAndRewritesCtrlK)
{
    const DataCase c = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        // With CTS low a queued byte stays in the queue, so the length afterwards is the number of
        // bytes that transmit_data accepted.
        pc::caller_set_cts(false);
        run_ms(20);
        // The flags are set after the pause and directly before the call, so that the reports show
        // the effect of transmit_data itself.
        carrier_lost = c.lost;
        ctrlk_enabled = c.enabled;
        ctrlk_received = c.ctrlk_in;
        uint16_t head = TQUEUE.head;
        transmit_data(c.text);
        report("ctrlk", ctrlk_received);
        report("len", tqueue_len());
        // A length of 0 could also come from bytes that were queued and then discarded; an unmoved
        // write index rules that out.
        report("head_moved", TQUEUE.head != head);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(
                  r, {{"ctrlk", c.ctrlk_out}, {"len", c.len}, {"head_moved", c.len != 0}}),
              "");
}

// A lost carrier returns before the Ctrl-K flag is touched. Otherwise a remembered Ctrl-K is
// cleared while the abort is disabled, even by an empty text; while it is enabled the flag stays
// set and "abc" is not queued.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransmitDataFlags,
    ::testing::Values(DataCase{"carrier_lost_sends_nothing", 1, "abc", 0, 1, 1, 0},
                      DataCase{"empty_forgets_disabled_ctrlk", 0, "", 0, 1, 0, 0},
                      DataCase{"empty_keeps_enabled_ctrlk", 0, "", 1, 1, 1, 0},
                      DataCase{"aborted_text_not_queued", 0, "abc", 1, 1, 1, 0},
                      DataCase{"plain_text_queued", 0, "abc", 0, 0, 0, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// Ctrl-K while transmit_data waits for room: with the abort enabled the
// queue is discarded and the text abandoned; without it the text goes on.
class CtrlKWait : public ::testing::TestWithParam<int> {};

TEST_P(CtrlKWait, EndsTheWaitOnlyWhenEnabled)
{
    const int enabled = GetParam();
    scenario::Scenario s;
    // The Ctrl-K arrives at 1000 ms, while CTS is still low and transmit_data waits with the queue
    // full. CTS returns only at 2000 ms, so with the abort enabled not one byte may have left
    // before the discard.
    s.cfg.script = {step(pc::ScriptStep::CallerSends, "", 1000, "\x0B"), cts_high_after(2000)};
    s.body = [&] {
        open_remote();
        if (enabled)
            CtrlK_ON();
        pc::caller_set_cts(false);
        run_ms(20);
        // 5000 bytes exceed the 4095 that fit, which forces the wait that the Ctrl-K has to
        // interrupt.
        std::string text = bytes(5000);
        transmit_data(text.c_str());
        // With the abort disabled this is 0 although the byte did arrive, because transmit_data
        // clears the flag and goes on.
        report("ctrlk", ctrlk_received);
        // In the enabled case transmit_data returns before CTS is back. The pause runs past the
        // return of CTS, so text that was left in the queue would show up as sent.
        run_ms(3000);
        run_until([] { return tqueue_len() == 0; }, 2000);
        run_ms(100);
        report("sent", static_cast<long>(pc::caller_received().size()));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"ctrlk", enabled}, {"sent", enabled ? 0 : 5000}}), "");
}

INSTANTIATE_TEST_SUITE_P(Abort, CtrlKWait, ::testing::Values(0, 1), [](const auto &info) {
    return std::string(info.param ? "enabled" : "disabled");
});

// CTS low while the interrupt routine is marked busy, then the caller's
// XOFF: the wait must stay open to a flag raised by interrupt code and leave.
TEST(TransmitData, HeldByCtsWhileBusyEndsWhenTheVisitEnds)
{
    scenario::Scenario s;
    // At 2400 bit/s only a few hundred bytes leave in the first second, so the call is still
    // waiting when CTS drops.
    s.cfg.com[0].paced = true;
    s.cfg.com[0].speed = 2400;
    s.cfg.script = {step(pc::ScriptStep::CtsLow, "", 1000),
                    step(pc::ScriptStep::CallerSends, "", 1500, "\x13")};
    s.body = [&] {
        open_remote();
        // The flag has to be scheduled in advance, four seconds from now, because the next call
        // does not return until it is raised.
        raise_dump_at(pc::clock_now_us() + 4000000);
        std::string text = bytes(5000);
        uint64_t t0 = pc::clock_now_us();
        transmit_data(text.c_str());
        report("ms", ms_since(t0));
        report("dump", DUMP_USER);
        // Together with the carrier flag this shows which event ended the wait: the raised
        // DUMP_USER, and neither a time-out nor a lost carrier.
        report("timeout", kbd_timeout);
        report("lost", carrier_lost);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"dump", 1}, {"timeout", 0}, {"lost", 0}}), "");
    // CTS and the caller's XOFF hold the line, so the queue cannot drain. The call must notice the
    // flag raised at 4000 ms within about a second.
    EXPECT_LT(reported_long(r, "ms"), 5000);
}

// A DUMP_USER raised during the last pause of the wait (the break key, a
// time-out) survives the end of the wait, and the text is abandoned.
TEST(TransmitData, WaitKeepsAVisitEndRaisedMeanwhile)
{
    scenario::Scenario s;
    // Without a FIFO the bytes go to the UART one at a time, so output can be stopped with just a
    // few of them left in the queue.
    s.cfg.com[0].model = pc::UartModel::U8250;
    s.cfg.com[0].paced = true;
    s.cfg.com[0].speed = 1200;
    s.body = [&] {
        min_left = 1000;
        open_remote();
        // Filling 4095 slots puts the write index on the last slot. The single byte sent later
        // must therefore wait for an empty queue, although nearly all of it is free by then.
        transmit_data(bytes(4095).c_str());
        run_until([] { return tqueue_len() <= 4; }, 60000);
        pc::caller_set_cts(false);
        run_ms(30);
        // The length is read again after CTS has dropped, since a byte may have left meanwhile.
        // With k = 3 the passes cover 0 to 600 ms and the flag rises at 2 * 200 + 80 = 480 ms,
        // inside the third.
        int k = tqueue_len();
        report("k", k);
        // The wait makes k passes of 200 ms; raise the flag inside the last.
        raise_dump_at(pc::clock_now_us() + (k - 1) * 200000 + 80000);
        uint64_t t0 = pc::clock_now_us();
        transmit_data("b");
        report("ms", ms_since(t0));
        report("dump", DUMP_USER);
        report("timeout", kbd_timeout);
        // The difference is 0 when "b" was abandoned and the held bytes were left in place.
        report("len", tqueue_len() - k);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    // With k = 0 there would be no pass to interrupt and the time computed for the flag would lie
    // in the past.
    EXPECT_GE(reported_long(r, "k"), 1);
    EXPECT_EQ(scenario::mismatches(r, {{"dump", 1}, {"timeout", 0}, {"len", 0}}), "");
    // The k passes may run to their end, but no further pass may follow once the flag is up.
    EXPECT_LE(reported_long(r, "ms"), reported_long(r, "k") * 200 + 60);
}

struct FlowCase {
    // cts and dcd are the line states to set up, 1 for high; watch is stored in carrier_watch.
    int cts, dcd, watch;
    // The expected result is 0 for a line free to send, 1 for CTS low and 3 for a missing carrier,
    // which counts only while it is watched.
    int result, held, dcd_state;
};

class FlowStatus : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowStatus, SamplesTheLines)
{
    const FlowCase c = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(c.cts != 0);
        if (!c.dcd)
            pc::caller_hangup();
        run_ms(30);
        carrier_watch = c.watch;
        // Cleared first, so that the 1 reported later can only come from flow_status marking DTR
        // as raised.
        dtr_state = 0;
        // The log starts after the set-up, so it holds what flow_status does: it writes 0B to the
        // modem control register (DTR, RTS and OUT2 on) and then reads the modem status once.
        pc::uart_log_start(1);
        report("result", flow_status());
        report("log", log_text());
        report("held", flow_held);
        report("dcd", dcd_state);
        report("dsr", dsr_state);
        report("dtr", dtr_state);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"result", c.result},
                                       {"log", "W4:0B R6"},
                                       {"held", c.held},
                                       {"dcd", c.dcd_state},
                                       {"dsr", 1},
                                       {"dtr", 1}}),
              "");
}

// (The modem keeps CTS high without a carrier: it takes commands then.)
INSTANTIATE_TEST_SUITE_P(Lines, FlowStatus,
                         ::testing::Values(FlowCase{1, 1, 1, 0, 0, 1}, FlowCase{1, 0, 1, 3, 0, 0},
                                           FlowCase{1, 0, 0, 0, 0, 0}, FlowCase{0, 1, 1, 1, 1, 1},
                                           FlowCase{0, 1, 0, 1, 1, 1}),
                         [](const auto &info) {
                             // The cases have no name field, so the name is built from the three
                             // inputs; their combinations differ, as the test names must.
                             const FlowCase &c = info.param;
                             return std::string(c.cts ? "cts" : "no_cts") +
                                    (c.dcd ? "_dcd" : "_no_dcd") +
                                    (c.watch ? "_watched" : "_unwatched");
                         });

// CTS low for good: the drain gives up after five periods of drain_ticks
// pauses; CTS back in time lets it finish.
struct DrainCase {
    const char *name;
    uint32_t cts_back_ms; // 0: never
    int result;
    // Bounds in ms around the drain. Stuck, it takes five periods of two 55 ms pauses, 550 ms in
    // all; the upper bound of 450 for the other case lies below that, so finishing cannot be
    // mistaken for giving up.
    long min_ms, max_ms;
};

class Drain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(Drain, GivesUpAfterFivePeriodsWithoutProgress)
{
    const DrainCase c = GetParam();
    scenario::Scenario s;
    // A time of 0 leaves the script empty and CTS stays low to the end.
    if (c.cts_back_ms)
        s.cfg.script = {cts_high_after(c.cts_back_ms)};
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(false);
        run_ms(20);
        transmit_data(bytes(50).c_str());
        drain_ticks = 2;
        uint64_t t0 = pc::clock_now_us();
        // Returns 1 when it gave up and 0 when the queue emptied.
        int result = tqueue_drain();
        report("ms", ms_since(t0));
        report("result", result);
        report("held", flow_held);
        // Giving up does not discard anything: all 50 bytes are still queued.
        report("len", tqueue_len());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(
                  r, {{"result", c.result}, {"held", c.result}, {"len", c.result ? 50 : 0}}),
              "");
    EXPECT_GE(reported_long(r, "ms"), c.min_ms);
    EXPECT_LE(reported_long(r, "ms"), c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, Drain,
                         ::testing::Values(DrainCase{"stuck", 0, 1, 550, 700},
                                           DrainCase{"cts_back", 300, 0, 250, 450}),
                         [](const auto &info) { return std::string(info.param.name); });

// At exit the queue drains with one 55 ms pause per queued byte as the
// period, the carrier watch back on; CTS low for good gives up after five
// periods and the port is put back all the same.
struct ExitDrainCase {
    const char *name;
    uint32_t cts_back_ms; // 0: never
    long min_ms, max_ms;
    // Expected flow_held after the exit: 1 if CTS still blocked the line when the drain ended.
    int held;
    // Number of bytes that the caller has received by the end of the run.
    long sent;
};

class ExitDrain : public ::testing::TestWithParam<ExitDrainCase> {};

TEST_P(ExitDrain, PeriodOfOnePausePerQueuedByte)
{
    const ExitDrainCase c = GetParam();
    scenario::Scenario s;
    if (c.cts_back_ms)
        s.cfg.script = {cts_high_after(c.cts_back_ms)};
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(false);
        run_ms(20);
        // Four queued bytes make a period of four pauses, so a stuck exit takes 5 * 4 * 55 = 1100
        // ms. The bounds of the stuck case are computed in the same way.
        transmit_data("wxyz");
        // Changes the carrier watch beforehand, so that the 1 reported after restore_port shows
        // that the exit switched it back on.
        carrier_off();
        uint64_t t0 = pc::clock_now_us();
        restore_port();
        report("ms", ms_since(t0));
        report("held", flow_held);
        report("watch", carrier_watch);
        // Vector 0x0C belongs to IRQ 4. It must be given back even when the drain gave up with
        // bytes still queued.
        report("restored", getvect(0x0C) != uart_isr);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_GE(reported_long(r, "ms"), c.min_ms);
    EXPECT_LE(reported_long(r, "ms"), c.max_ms);
    EXPECT_EQ(scenario::mismatches(r, {{"held", c.held}, {"watch", 1}, {"restored", 1}}), "");
    // Counted from the result of the whole run, so bytes that left the UART after restore_port are
    // included.
    EXPECT_EQ(static_cast<long>(r.caller.size()), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitDrain,
                         ::testing::Values(ExitDrainCase{"stuck", 0, 5 * 4 * 55, 5 * 4 * 55 + 60, 1,
                                                         0},
                                           ExitDrainCase{"cts_back", 500, 480, 600, 0, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TransmitModem, DiscardsTheQueueAndSendsTheCommandAlone)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        pc::caller_send("\x13");
        // The caller's XOFF must have been handled before the 300 bytes are queued, or a first
        // burst would still go out.
        run_ms(50);
        transmit_data(bytes(300).c_str());
        run_ms(50);
        // The command reaches the line although the caller's XOFF still stops queued output, so it
        // cannot depend on that hold being lifted.
        transmit_modem("ATH1\r");
        run_ms(50);
        report("out", pc::caller_received());
        report("len", tqueue_len());
        report("watch", carrier_watch);
        report("ticks", drain_ticks);
        // Lifts the hold. Any of the 300 bytes that had survived in the queue would now follow the
        // command and change out2.
        pc::caller_send("\x11");
        run_ms(200);
        report("out2", pc::caller_received());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(
        scenario::mismatches(
            r, {{"out", "ATH1\r"}, {"len", 0}, {"watch", 0}, {"ticks", 5}, {"out2", "ATH1\r"}}),
        "");
}

// After a lost carrier DUMP_USER is set and the drain returns at once; the
// command must still reach a UART without FIFO whole: every byte is written
// only after the holding register was seen empty.
TEST(TransmitModem, WholeCommandAfterALostCarrier)
{
    scenario::Scenario s;
    s.cfg.com[0].model = pc::UartModel::U8250;
    s.cfg.com[0].paced = true;
    // At 300 bit/s a byte takes about 33 ms to leave, so a write without a wait would hit a
    // holding register that is still occupied.
    s.cfg.com[0].speed = 300;
    s.body = [&] {
        open_remote();
        pc::caller_hangup();
        run_ms(50);
        // Sets the state of a lost carrier directly, so the test does not depend on when the
        // driver samples the line.
        DUMP_USER = 1;
        carrier_lost = 1;
        pc::uart_log_start(1);
        transmit_modem("ATH1\r");
        const auto &log = pc::uart_log(1);
        std::string written;
        // Starts as true because nothing has been written yet. A status read with the empty bit
        // set grants one write and the write uses it up, so two data writes without such a read
        // between them make whole false for good.
        bool ready = true, whole = true;
        for (const pc::RegAccess &a : log) {
            if (!a.write && a.reg == UART_LSR && (a.value & LSR_THRE))
                ready = true;
            if (a.write && a.reg == UART_THR) {
                whole = whole && ready;
                ready = false;
                // The command is collected from the register writes, which does not depend on a
                // caller who has hung up.
                written += static_cast<char>(a.value);
            }
        }
        report("written", written);
        report("whole", whole);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"written", "ATH1\r"}, {"whole", 1}}), "");
}

} // namespace
