// UART driver: installation and exit register sequences, the receive queue
// with XON/XOFF towards the caller, the caller's XOFF and Ctrl-K, and the
// visits without a port.
#include <gtest/gtest.h>

#include "tests/door/test_uart_driver_support.h"

using namespace serial_test;
using scenario::report;

namespace {

// Entries are R or W, the register offset and, for writes, the value in hex. Interrupts go off
// first, then reads of the data, modem status and line status registers clear stale causes. FCR
// gets C1 and the read of register 2 shows whether a FIFO exists. Last come IER 0D (receive, line
// status and modem status, but not transmitter empty) and MCR 0B.
const char *const ENABLE_SEQ = "W1:00 R0 R6 R5 W2:C1 R2 W1:0D W4:0B";

// model and lost choose the situation; burst and exit_tail are what the driver must make of it.
struct InstallCase {
    const char *name;
    pc::UartModel model;
    int lost;              // carrier_lost at exit
    int burst;             // tx_burst expected
    const char *exit_tail; // exit writes after LCR
};

class InstallExit : public ::testing::TestWithParam<InstallCase> {};

// Compares the register accesses of opening and closing the port with fixed sequences, and checks
// that the interrupt mask and both vectors come back as they were.
TEST_P(InstallExit, RegisterSequencesMaskAndVectors)
{
    const InstallCase c = GetParam();
    scenario::Scenario s;
    s.cfg.com[0].model = c.model;
    s.body = [&] {
        // Both vectors and the mask are read before the port is opened, as the reference for what
        // restore_port must put back.
        isr_t vec_before = getvect(0x0C);
        isr_t timer_before = getvect(INT_TIMER);
        uint8_t mask_before = inportb(PIC_MASK);
        pc::uart_log_start(1);
        open_remote();
        // The same log is read twice: here with the values that reads returned, to find the line
        // control value, and below without them, since the fixed sequence cannot know them.
        std::string install_values = log_text(0, true);
        report("install", log_text());
        report("burst", tx_burst);
        report("active", port_active);
        // Bit 0x10 of the mask register stands for IRQ 4, and a cleared bit lets the interrupt
        // through.
        report("unmasked", (inportb(PIC_MASK) & 0x10) == 0);
        report("vector_ours", getvect(0x0C) == uart_isr);
        report("timer_ours", getvect(INT_TIMER) == line_timer);
        // The line control value the BBS left, as read at installation.
        size_t at = install_values.find("R3=");
        // Takes the two hex digits after "R3=". The exit sequence is later expected to write this
        // same value back.
        report("lcr", install_values.substr(at + 3, 2));
        // Set only after the installation, so the flag affects nothing but the path that
        // restore_port takes.
        carrier_lost = c.lost;
        pc::uart_log_start(1);
        restore_port();
        report("exit", log_text());
        // Only the bit for IRQ 4 is compared, the one the driver had to change.
        report("mask_back", (inportb(PIC_MASK) & 0x10) == (mask_before & 0x10));
        report("vector_back", getvect(0x0C) == vec_before);
        report("timer_back", getvect(INT_TIMER) == timer_before);
        report("active_after", port_active);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    // The enable sequence must run twice, with reads of modem status, line control and modem
    // control between the two passes.
    std::string seq = std::string(ENABLE_SEQ) + " R6 R3 R4 " + ENABLE_SEQ;
    // The service routine may run once the IRQ is unmasked: compare the
    // installation's own accesses.
    std::string install = scenario::reported(r, "install");
    // Only the beginning is compared; whatever the service routine added after it is ignored, and
    // the full log is printed on a mismatch.
    EXPECT_EQ(install.substr(0, seq.size()), seq) << install;
    EXPECT_EQ(scenario::mismatches(r, {{"burst", c.burst},
                                       {"active", 1},
                                       {"unmasked", 1},
                                       {"vector_ours", 1},
                                       {"timer_ours", 1}}),
              "");
    // On exit the interrupts go off first, then a pending byte is read away and the line control
    // value restored; the tail depends on the UART model and on the carrier.
    std::string exit = "W1:00 R0 W3:" + scenario::reported(r, "lcr") + " " + c.exit_tail;
    EXPECT_EQ(scenario::mismatches(r, {{"exit", exit},
                                       {"mask_back", 1},
                                       {"vector_back", 1},
                                       {"timer_back", 1},
                                       {"active_after", 0}}),
              "");
}

// A lost carrier changes the last modem control value from 0B to 09, which drops RTS and keeps DTR
// and OUT2. Only the model with a FIFO gets the two extra writes to register 2, and it sends
// bursts of 15 instead of single bytes.
INSTANTIATE_TEST_SUITE_P(
    Models, InstallExit,
    ::testing::Values(InstallCase{"fifo", pc::UartModel::U16550A, 0, 15, "W4:0B W2:01 W2:00"},
                      InstallCase{"fifo_lost", pc::UartModel::U16550A, 1, 15, "W4:09 W2:01 W2:00"},
                      InstallCase{"no_fifo", pc::UartModel::U8250, 0, 1, "W4:0B"},
                      InstallCase{"no_fifo_lost", pc::UartModel::U16450, 1, 1, "W4:09"}),
    [](const auto &info) { return std::string(info.param.name); });

// The service routine's register accesses for each cause, from the
// identification read to the closing IER rewrite (8250, unpaced line).
struct IsrCase {
    const char *name;
    // May be null when the event needs no preparation. Both members are plain function pointers,
    // so the lambdas in the table cannot capture anything.
    void (*setup)(); // before the log is cleared
    void (*act)();   // the event whose accesses are compared
    const char *log;
};

class ServiceRoutine : public ::testing::TestWithParam<IsrCase> {};

TEST_P(ServiceRoutine, ServesEachCauseInOrder)
{
    const IsrCase c = GetParam();
    scenario::Scenario s;
    // Without a FIFO each transmitter interrupt moves one byte, which keeps the sequences short
    // and exact.
    s.cfg.com[0].model = pc::UartModel::U8250;
    s.body = [&] {
        open_remote();
        // Interrupts left over from the installation are served here, before the set-up and the
        // log begin.
        run_ms(50);
        if (c.setup)
            c.setup();
        // The set-up may cause interrupts of its own; they have to be over before the log
        // restarts, or they would appear in the compared text.
        run_ms(20);
        pc::uart_log_start(1);
        c.act();
        run_ms(20);
        report("log", log_text(0, true));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "log"), c.log);
}

void cts_low() { pc::caller_set_cts(false); }
// Leaves one byte stuck in the queue, so that the return of CTS has something to send; "B" appears
// in the log as W0:42.
void cts_low_output_queued()
{
    pc::caller_set_cts(false);
    run_ms(20);
    transmit_data("B");
}
// The abort is switched on before the byte is queued, so the Ctrl-K sent afterwards finds output
// it may discard.
void ctrlk_on_output_queued()
{
    CtrlK_ON();
    cts_low_output_queued();
}
// The output is held by the caller's XOFF here and not by CTS. The pause matters, because "B"
// would go straight out if it were queued before the XOFF was handled.
void caller_xoff_output_queued()
{
    pc::caller_send("\x13");
    run_ms(20);
    transmit_data("B");
}

// Two bytes queued with interrupts off: the second finds the transmitter
// interrupt already on and, with DTR marked low, leaves IER alone.
template <int DTR> void two_puts()
{
    // With interrupts on, the service routine could send the first byte before the second is
    // queued, and the second put would no longer find the transmitter interrupt on.
    disable();
    tqueue_put('a');
    // Changed between the two puts so that only the second one sees it. With 0 that put just reads
    // IER (R1=0B); with 1 it writes 00 and 0B once more.
    dtr_state = DTR;
    tqueue_put('b');
    // The transmitter interrupt that has been pending since the first put is served from here on.
    enable();
}

// The common end of both two_puts cases. Each R2=02 reports an empty transmitter; the first two
// rounds check line and modem status and write 61 and 62, the letters a and b. The third round
// finds the queue empty and turns the transmitter interrupt off with W1:0D.
#define TWO_BYTES_OUT                                                                              \
    " R2=02 R5=60 R6=B0 W4:0B R6=B0 W0:61 R5=60 R2=02 R6=B0 W4:0B R6=B0 W0:62 R5=60 R2=02 R6=B0 "  \
    "W1:0D "                                                                                       \
    "R5=60 R2=01 W1:00 W1:0D"

// R2 gives the cause: 04 a received byte, 02 transmitter empty, 00 a modem line change, 01 nothing
// left. The routine loops until 01 and then writes IER 00 and 0D, which gives the edge-triggered
// 8259 a new edge if another cause is pending. W1:0B turns the transmitter interrupt on, as when
// CTS returns or a byte follows an XOFF, and W1:0D turns it off, as when CTS drops or Ctrl-K
// discards the queue.
INSTANTIATE_TEST_SUITE_P(
    Causes, ServiceRoutine,
    ::testing::Values(
        IsrCase{"received_byte", nullptr, [] { pc::caller_send("k"); },
                "R2=04 R5=61 R0=6B R5=60 R2=01 W1:00 W1:0D"},
        IsrCase{
            "one_byte_out", nullptr, [] { transmit_data("A"); },
            "W1:00 W1:0B R2=02 R5=60 R6=B0 W4:0B R6=B0 W0:41 R5=60 R2=02 R6=B0 W1:0D R5=60 R2=01 "
            "W1:00 W1:0D"},
        IsrCase{"cts_drops", nullptr, cts_low, "R2=00 R5=60 R6=A1 W1:0D R5=60 R2=01 W1:00 W1:0D"},
        IsrCase{
            "cts_returns_with_output", cts_low_output_queued, [] { pc::caller_set_cts(true); },
            "R2=00 R5=60 R6=B1 W1:00 W1:0B R6=B0 W4:0B R6=B0 W0:42 R5=60 R2=02 R6=B0 W1:0D R5=60 "
            "R2=01 W1:00 W1:0D"},
        IsrCase{"ctrlk_discards_output", ctrlk_on_output_queued, [] { pc::caller_send("\x0B"); },
                "R2=04 R5=61 R0=0B W1:0D R5=60 R2=01 W1:00 W1:0D"},
        IsrCase{
            "byte_after_xoff_restarts_output", caller_xoff_output_queued,
            [] { pc::caller_send("q"); },
            "R2=04 R5=61 R0=71 W1:0B R5=60 R2=02 R6=B0 W4:0B R6=B0 W0:42 R5=60 R2=02 R6=B0 W1:0D "
            "R5=60 R2=01 W1:00 W1:0D"},
        IsrCase{"put_with_dtr_low_and_tx_on", nullptr, two_puts<0>,
                "W1:00 W1:0B R1=0B" TWO_BYTES_OUT},
        IsrCase{"put_with_dtr_high", nullptr, two_puts<1>,
                "W1:00 W1:0B W1:00 W1:0B" TWO_BYTES_OUT}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InstallPort, NoCarrierMarksTheVisitLostAndInstallsNoVector)
{
    scenario::Scenario s;
    s.body = [&] {
        // The carrier has to be gone, and the change settled, before the port is opened, because
        // the installation itself makes the decision.
        pc::caller_hangup();
        run_ms(50);
        isr_t vec_before = getvect(0x0C);
        uint8_t mask_before = inportb(PIC_MASK);
        pc::uart_log_start(1);
        open_remote();
        std::string log = log_text();
        // Takes the last entry of the log. Only the final write matters here, the one that leaves
        // all modem control outputs off.
        report("tail", log.substr(log.rfind(' ') + 1));
        report("dump", DUMP_USER);
        report("lost", carrier_lost);
        report("active", port_active);
        report("vector_kept", getvect(0x0C) == vec_before);
        report("mask_kept", inportb(PIC_MASK) == mask_before);
        // The log restarts so that it covers restore_port alone. As the port never became active,
        // the exit must not touch a single register.
        pc::uart_log_start(1);
        restore_port();
        report("exit", log_text());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"tail", "W4:00"}, // DTR, RTS and OUT2 dropped
                                       {"dump", 1},
                                       {"lost", 1},
                                       {"active", 0},
                                       {"vector_kept", 1},
                                       {"mask_kept", 1},
                                       {"exit", ""}}),
              "");
}

// Without a UART (a local visit, or a COM number the table does not know)
// nothing reaches a port, the line reports itself up and nothing is held.
struct NoPortCase {
    const char *name;
    // With local set, the port stays untouched even though COM 1 exists; the other two cases fail
    // on the COM number alone.
    int local;
    int com;
};

class NoPort : public ::testing::TestWithParam<NoPortCase> {};

TEST_P(NoPort, TouchesNoPortAndReportsALineThatIsUp)
{
    const NoPortCase c = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        // Started before the port is opened and read after restore_port, so an access at any stage
        // of the visit shows up.
        pc::uart_log_start(1);
        // Sets the globals and calls open_port directly, since the cases need a local visit and
        // COM numbers without a UART.
        local = c.local;
        port = c.com;
        open_port(c.com);
        run_ms(6000); // carrier samples would have run
        report("cd", check_cd());
        report("flow", flow_status());
        report("held", flow_held);
        // From here to force_offhook the calls that would send or change a line are tried in turn;
        // without a port each must return without an access and without waiting.
        transmit_data("hello");
        transmit_char('x');
        transmit_modem("ATH1\r");
        raise_dtr();
        lower_dtr();
        force_offhook();
        report("active", port_active);
        // The timer hook is installed even without a port; only the UART side is left out.
        report("timer", getvect(INT_TIMER) == line_timer);
        // Carrier samples taken during the six seconds must not end a visit that has no carrier to
        // lose.
        report("dump", DUMP_USER);
        restore_port();
        report("log", log_text());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"log", ""},
                                       {"cd", 0xB0}, // DCD, DSR, CTS
                                       {"flow", 0},
                                       {"held", 0},
                                       {"active", 0},
                                       {"timer", 1},
                                       {"dump", 0}}),
              "");
    EXPECT_EQ(r.caller, "");
}

INSTANTIATE_TEST_SUITE_P(Visits, NoPort,
                         ::testing::Values(NoPortCase{"local", 1, 1}, NoPortCase{"com0", 0, 0},
                                           NoPortCase{"com5", 0, 5}),
                         [](const auto &info) { return std::string(info.param.name); });

// The port option's IRQ: only the master 8259 exists.
struct IrqCase {
    int irq;
    int exit_code;
};

class PortOptionIrq : public ::testing::TestWithParam<IrqCase> {};

TEST_P(PortOptionIrq, AboveSevenIsRefusedAtStart)
{
    const IrqCase c = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        port_option_given = 1;
        port_base = 0x3F8;
        // The master controller's IRQs 0 to 7 use vectors 08 to 0F, so IRQ 7 gives 0F.
        port_vector = static_cast<uint8_t>(c.irq + 8);
        // The mask register has eight bits: IRQ 7 gives 80, while for 9 and 15 the shifted bit is
        // cut off by the cast and 0 remains. Such a line could not be unmasked on this controller.
        port_irq_mask = static_cast<uint8_t>(1u << (c.irq & 15));
        isr_t before = getvect(port_vector);
        open_remote(3);
        report("active", port_active);
        // Checks the old vector as well, so that a routine that was already in place cannot pass
        // for a new installation.
        report("ours", getvect(port_vector) == uart_isr && before != uart_isr);
        restore_port();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    // An exit code of 1 is a valid outcome here, so the test goes on to look at the screen instead
    // of stopping.
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.exit_code == 1) {
        EXPECT_NE(r.screen.find("IRQ 0 to 7 only"), std::string::npos) << r.screen;
        // An empty report means that the program ended inside open_remote, before the body could
        // report anything.
        EXPECT_EQ(scenario::reported(r, "active"), "");
    } else {
        EXPECT_EQ(scenario::mismatches(r, {{"active", 1}, {"ours", 1}}), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PortOptionIrq,
                         ::testing::Values(IrqCase{7, 0}, IrqCase{9, 1}, IrqCase{15, 1}),
                         [](const auto &info) { return "irq" + std::to_string(info.param.irq); });

// 60 bytes arrive unread. The driver sends XOFF when 48 are queued and drops the other 12; XON
// follows only when reading has brought the count down to 32, and the gap between the limits
// avoids a flow control byte for every character.
TEST(ReceiveQueue, XoffAtFortyEightDropsTheRestAndXonAtThirtyTwo)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        std::string sent = bytes(60);
        pc::caller_send(sent);
        run_ms(200);
        report("count", r_count());
        // A single XOFF is expected, although twelve more bytes came in after it.
        report("after_fill", pc::caller_received());
        std::string got;
        // Fifteen reads take the count from 48 to 33, one above the limit, so no XON may have been
        // sent yet.
        for (int i = 0; i < 15; i++)
            got += static_cast<char>(rqueue_get());
        report("after_15", pc::caller_received());
        // The sixteenth read reaches 32 and sends the XON from within rqueue_get.
        got += static_cast<char>(rqueue_get());
        run_ms(50);
        report("after_16", pc::caller_received());
        report("first16", got == sent.substr(0, 16));
        pc::caller_send("XYZ");
        run_ms(100);
        // 32 bytes left over plus 3 new ones make 35, so reception works again.
        report("count2", r_count());
        std::string rest;
        while (r_count() > 0)
            rest += static_cast<char>(rqueue_get());
        // The queue must hold bytes 16 to 47 of the first text and then the new ones; bytes 48 to
        // 59 are the dropped ones.
        report("rest", rest == sent.substr(16, 32) + "XYZ");
        // An empty queue gives 0 and changes nothing.
        uint16_t tail = RQUEUE.tail;
        report("empty_get", rqueue_get());
        report("empty_same", RQUEUE.tail == tail && RQUEUE.count == 0);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"count", 48},
                                       {"after_fill", "\x13"},
                                       {"after_15", "\x13"},
                                       {"after_16", "\x13\x11"},
                                       {"first16", 1},
                                       {"count2", 35},
                                       {"rest", 1},
                                       {"empty_get", 0},
                                       {"empty_same", 1}}),
              "");
}

// Both directions held at once: our XOFF goes out ahead of queued output
// when CTS returns; the caller's XOFF then holds our XON until its next byte.
TEST(ReceiveQueue, XoffAndXonBothWaysUnderAFullQueue)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        pc::caller_set_cts(false);
        run_ms(20);
        std::string out = bytes(100, 'A');
        transmit_data(out.c_str());
        // Exactly 48 bytes, so the last one triggers the XOFF and none is dropped. As CTS is low,
        // the XOFF has to wait at the front of the transmit queue.
        pc::caller_send(bytes(48));
        run_ms(200);
        report("front", TQUEUE.buf[TQUEUE.tail]);
        report("held_out", pc::caller_received());
        pc::caller_set_cts(true);
        run_until([] { return tqueue_len() == 0; }, 2000);
        run_ms(100);
        report("xoff_first", pc::caller_received() == "\x13" + out);
        // The caller's XOFF must be handled before "more" is queued, or that text would leave at
        // once.
        pc::caller_send("\x13");
        run_ms(50);
        transmit_data("more");
        // Sixteen reads bring the count from 48 to 32 and queue our XON ahead of "more", where the
        // hold keeps both.
        for (int i = 0; i < 16; i++)
            rqueue_get();
        run_ms(200);
        // The first 101 bytes are the XOFF and the 100 bytes of output checked above; what follows
        // must be empty while the hold lasts.
        report("while_held", pc::caller_received().substr(101));
        pc::caller_send("\x11");
        run_until([] { return tqueue_len() == 0; }, 2000);
        run_ms(100);
        report("resumed", pc::caller_received().substr(101));
        // Still 32: the caller's XOFF and XON were acted on and not stored as input.
        report("count", r_count());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"front", 0x13},
                                       {"held_out", ""},
                                       {"xoff_first", 1},
                                       {"while_held", ""},
                                       {"resumed", "\x11more"},
                                       {"count", 32}}),
              "");
}

// The caller's XOFF stops output and any next byte resumes it, while the
// program only waits for the queue to empty. Neither byte is queued.
class CallerFlow : public ::testing::TestWithParam<char> {};

TEST_P(CallerFlow, XoffStopsAndAnyByteResumesAWaitOnTheQueue)
{
    const char resume = GetParam();
    scenario::Scenario s;
    s.cfg.com[0].paced = true;
    // At about 960 bytes a second the 2000 bytes need some two seconds, so the XOFF after 300 ms
    // arrives in the middle of the text.
    s.cfg.com[0].speed = 9600;
    s.body = [&] {
        open_remote();
        std::string out = bytes(2000);
        transmit_data(out.c_str());
        run_ms(300);
        pc::caller_send("\x13");
        // Bytes already in the FIFO still go out after the XOFF; the pause lets them pass before
        // the size is taken.
        run_ms(100);
        size_t stopped = pc::caller_received().size();
        run_ms(1000);
        report("still", pc::caller_received().size() == stopped);
        report("partial", stopped > 0 && stopped < out.size());
        pc::caller_send(std::string(1, resume));
        // The body makes no driver call that sends or reads while it waits, so the output must be
        // restarted by the interrupt for the resuming byte.
        bool drained = run_until([] { return tqueue_len() == 0; }, 10000);
        run_ms(100);
        report("drained", drained);
        report("all", pc::caller_received() == out);
        // The resuming byte is consumed as a signal even when it is an ordinary letter, so the
        // receive queue stays empty.
        report("count", r_count());
        report("held", tx_held);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(
        scenario::mismatches(
            r,
            {{"still", 1}, {"partial", 1}, {"drained", 1}, {"all", 1}, {"count", 0}, {"held", 0}}),
        "");
}

// XON is the usual signal; 'q' shows that an ordinary byte lifts the hold just as well.
INSTANTIATE_TEST_SUITE_P(ResumeBytes, CallerFlow, ::testing::Values('\x11', 'q'),
                         [](const auto &info) {
                             return std::string(info.param == '\x11' ? "xon" : "other_byte");
                         });

class CtrlK : public ::testing::TestWithParam<int> {};

TEST_P(CtrlK, DiscardsQueuedOutputOnlyWhenEnabled)
{
    const int enabled = GetParam();
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        if (enabled)
            CtrlK_ON();
        // CTS low keeps all 200 bytes in the queue, so the length after the Ctrl-K shows whether
        // they were discarded.
        pc::caller_set_cts(false);
        run_ms(20);
        transmit_data(bytes(200).c_str());
        pc::caller_send("\x0B");
        run_ms(100);
        report("len", tqueue_len());
        // The flag is set in both cases; the enable switch decides only whether the queue is
        // emptied.
        report("received", ctrlk_received);
        report("count", r_count());
        // Letting the line go shows that a discard is final: either nothing or all 200 bytes must
        // arrive.
        pc::caller_set_cts(true);
        run_ms(500);
        report("sent", static_cast<long>(pc::caller_received().size()));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"len", enabled ? 0 : 200},
                                       {"received", 1},
                                       {"count", 0},
                                       {"sent", enabled ? 0 : 200}}),
              "");
}

INSTANTIATE_TEST_SUITE_P(Abort, CtrlK, ::testing::Values(0, 1), [](const auto &info) {
    return std::string(info.param ? "enabled" : "disabled");
});

// A flush empties the queue without the reads that would bring the count down to 32, so it has to
// send the XON itself. Otherwise the caller would stay stopped for good.
TEST(ReceiveQueue, FlushWhileOurXoffHoldsTheCallerResumesReception)
{
    scenario::Scenario s;
    s.body = [&] {
        open_remote();
        // 50 bytes pass the limit of 48, so our XOFF is out when the flush comes.
        pc::caller_send(bytes(50));
        run_ms(200);
        flush_RQUEUE();
        run_ms(50);
        report("out", pc::caller_received());
        report("count", r_count());
        report("xoff", xoff_sent);
        // New input shows that the queue is usable after the flush and starts again from an empty
        // state.
        pc::caller_send("abc");
        run_ms(100);
        report("count2", r_count());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(
        scenario::mismatches(r, {{"out", "\x13\x11"}, {"count", 0}, {"xoff", 0}, {"count2", 3}}),
        "");
}

} // namespace
