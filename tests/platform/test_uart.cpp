// UART register behaviour, as scripts over one chip on a test bench.
#include <gtest/gtest.h>

#include "tests/platform/test_uart_rig.h"

using pc::UartModel;
using uart_rig::Rig;

namespace {

struct ScriptCase {
    const char *name;
    UartModel model;
    bool paced;
    const char *script;
};

void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

class UartScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(UartScript, Runs)
{
    const ScriptCase &c = GetParam();
    Rig rig(c.model, c.paced);
    rig.run(c.script);
}

std::string case_name(const ::testing::TestParamInfo<ScriptCase> &info) { return info.param.name; }

constexpr UartModel U8250 = UartModel::U8250, U16450 = UartModel::U16450,
                    U16550A = UartModel::U16550A;

// All four causes at once, made in loopback: two characters (an overrun and
// data ready), the holding register empty, and a modem status change (RTS,
// looped to CTS, dropped). The IER value decides which one IIR shows.
#define ALL_CAUSES "w4:1b r6 w1:00 w0:41 w0:42 w4:19 "

const ScriptCase PRIORITIES[] = {
    {"all_enabled_line_status_first", U16450, false, ALL_CAUSES "w1:0f r2:06"},
    {"line_status_without_data_enable", U16450, false, ALL_CAUSES "w1:0e r2:06"},
    {"received_data_over_thre", U16450, false, ALL_CAUSES "w1:0b r2:04"},
    {"thre_over_modem_status", U16450, false, ALL_CAUSES "w1:0a r2:02"},
    {"modem_status_alone", U16450, false, ALL_CAUSES "w1:08 r2:00"},
    {"nothing_enabled", U16450, false, ALL_CAUSES "w1:00 r2:01"},
    // Each cause cleared its own way, and the next one shows.
    {"each_cleared_in_turn", U16450, false,
     ALL_CAUSES "w1:0f r2:06 r5:63 r2:04 r0:42 r2:02 r2:00 r6:a1 r2:01"},
    // With the FIFO on both characters fit: no overrun, and two below the
    // trigger level show as the time-out.
    {"fifo_holds_both_no_overrun", U16550A, false, "w2:c1 " ALL_CAUSES "w1:0f r2:cc"},
};
INSTANTIATE_TEST_SUITE_P(Priorities, UartScript, ::testing::ValuesIn(PRIORITIES), case_name);

const ScriptCase THRE[] = {
    {"off_while_ier_bit_clear", U16550A, false, "w1:0d r2:01"},
    {"ier_0_then_0b_raises", U16550A, false, "w1:0d w1:00 w1:0b irq1 r2:02"},
    {"reading_iir_clears_it", U16550A, false, "w1:0b r2:02 r2:01 irq0"},
    {"rewriting_0b_does_not_raise", U16550A, false, "w1:0b r2:02 w1:0b r2:01"},
    {"ier_0_then_0b_raises_again", U16550A, false, "w1:0b r2:02 w1:00 w1:0b r2:02"},
    {"unpaced_thr_write_empties_at_once", U16450, false, "w1:0b r2:02 w0:41 r2:02 sent:41"},
    {"thr_write_clears_until_it_empties", U8250, true,
     "w1:0b r2:02 w0:41 r2:02 w0:42 r2:01 r5&60:00 +1042 r2:02 r5&60:20 +1042 r5&60:60 sent:4142"},
    {"not_raised_while_thr_full", U8250, true, "w1:00 w0:41 w0:42 w1:02 r2:01 +1042 r2:02"},
    {"full_thr_overwritten", U16450, true, "w0:41 w0:42 w0:43 +2084 sent:4143"},
    {"full_tx_fifo_drops", U16550A, true,
     "w2:07 w0:41*17 w0:42 +20000 sent:41414141414141414141414141414141"
     "41"},
    {"masked_cause_is_not_kept", U16450, false, "w1:02 w1:00 r2:01 w1:08 r2:01"},
};
INSTANTIATE_TEST_SUITE_P(ThreRaise, UartScript, ::testing::ValuesIn(THRE), case_name);

// The driver tells a 16550A from the others by writing C1h to FCR and
// reading IIR bit 7; the full reset-and-enable sequence is the last case.
const ScriptCase FIFO_DETECT[] = {
    {"u8250_has_no_fifo", U8250, false, "w2:c1 r2&c0:00"},
    {"u16450_has_no_fifo", U16450, false, "w2:c1 r2&c0:00"},
    {"u16550a_reports_fifo", U16550A, false, "w2:c1 r2&c0:c0"},
    {"u16550a_fifo_off_again", U16550A, false, "w2:c1 w2:01 w2:00 r2&c0:00"},
    {"u16550a_door_enable_sequence", U16550A, false,
     "w1:00 r0 r6 r5 w2:c1 r2&80:80 w1:0d w4:0b r2:c1 w1:00 w1:0b irq1 r2:c2 irq0"},
    {"u16450_door_enable_sequence", U16450, false,
     "w1:00 r0 r6 r5 w2:c1 r2&80:00 w1:0d w4:0b r2:01 w1:00 w1:0b irq1 r2:02 irq0"},
};
INSTANTIATE_TEST_SUITE_P(FifoDetection, UartScript, ::testing::ValuesIn(FIFO_DETECT), case_name);

const ScriptCase OVERRUN[] = {
    {"loopback_second_char_overwrites", U8250, false, "w4:10 w0:41 w0:42 r5:63 r5:61 r0:42 r5:60"},
    {"paced_line_chars_not_taken", U16450, true, "in:4142 +2084 r5&03:03 r0:42 r5&03:00"},
    {"paced_read_in_time_no_overrun", U16450, true, "in:4142 +1042 r0:41 +1042 r5&03:01 r0:42"},
    {"unpaced_line_waits_for_room", U8250, false, "in:414243 r5&03:01 r0:41 r0:42 r0:43 r5&03:00"},
    {"overrun_is_a_line_status_interrupt", U16450, false, "w1:04 w4:1b w0:41 w0:42 r2:06 r5 r2:01"},
    {"empty_rbr_reads_last_char_again", U16450, false, "w4:10 w0:5a r0:5a r0:5a r5&01:00"},
};
INSTANTIATE_TEST_SUITE_P(Overrun, UartScript, ::testing::ValuesIn(OVERRUN), case_name);

// Line inputs start as CTS DSR DCD (B0h).
const ScriptCase MSR[] = {
    {"cts_falls", U16450, false, "cts0 r6:a1 r6:a0"},
    {"dcd_falls", U16450, false, "dcd0 r6:38 r6:30"},
    {"dsr_flickers_delta_latched", U16450, false, "dsr0 dsr1 r6:b2"},
    {"ri_rising_has_no_delta", U16450, false, "ri1 r6:f0"},
    {"ri_trailing_edge", U16450, false, "ri1 r6 ri0 r6:b4"},
    {"nothing_changed", U16450, false, "r6:b0 r6:b0"},
    {"modem_status_interrupt", U16450, false, "w1:08 r2:01 dcd0 r2:00 irq1 r6 r2:01 irq0"},
};
INSTANTIATE_TEST_SUITE_P(ModemStatus, UartScript, ::testing::ValuesIn(MSR), case_name);

// THRE is pending throughout; only the board's gate differs.
const ScriptCase OUT2[] = {
    {"mcr_00_no_irq", U16450, false, "w4:00 w1:02 irq0 r2&0f:02"},
    {"mcr_08_irq", U16450, false, "w4:08 w1:02 irq1"},
    {"mcr_03_no_irq", U16450, false, "w4:03 w1:02 irq0"},
    {"mcr_0b_irq", U16450, false, "w4:0b w1:02 irq1"},
    {"out2_dropped_later", U16450, false, "w4:0b w1:02 irq1 w4:03 irq0 w4:0b irq1"},
    {"loopback_holds_the_pin", U16450, false, "w4:18 w1:02 irq0 r2&0f:02"},
};
INSTANTIATE_TEST_SUITE_P(Out2Gating, UartScript, ::testing::ValuesIn(OUT2), case_name);

// Loopback: CTS = RTS, DSR = DTR, RI = OUT1, DCD = OUT2; characters come
// back and none reach the line.
const ScriptCase LOOPBACK[] = {
    {"no_outputs", U16450, false, "w4:10 r6&f0:00"},
    {"dtr_to_dsr", U16450, false, "w4:11 r6&f0:20"},
    {"rts_to_cts", U16450, false, "w4:12 r6&f0:10"},
    {"out1_to_ri", U16450, false, "w4:14 r6&f0:40"},
    {"out2_to_dcd", U16450, false, "w4:18 r6&f0:80"},
    {"all_outputs", U16450, false, "w4:1f r6&f0:f0"},
    {"byte_comes_back", U16450, false, "w4:10 w0:5a r5&01:01 r0:5a sent:"},
    {"paced_byte_takes_a_char_time", U16450, true, "w4:10 w0:5a +1041 r5&01:00 +1 r0:5a sent:"},
    {"line_input_waits_for_loopback_end", U16450, false, "w4:10 in:41 r5&01:00 w4:00 r0:41"},
    {"fifo_overrun_after_16", U16550A, false, "w2:07 w4:10 w0:41*16 r5&03:01 w0:42 r5&03:03"},
};
INSTANTIATE_TEST_SUITE_P(Loopback, UartScript, ::testing::ValuesIn(LOOPBACK), case_name);

// Divisor latch behind DLAB (LCR bit 7).
const ScriptCase DLAB[] = {
    {"divisor_reads_back", U16450, false, "w3:83 w0:01 w1:02 r0:01 r1:02 w3:03"},
    {"thr_not_written_under_dlab", U16450, false, "w3:80 w0:41 w3:03 sent:"},
    {"ier_kept_under_dlab", U16450, false, "w1:05 w3:80 w1:00 w3:03 r1:05"},
    {"rbr_not_read_under_dlab", U16450, false, "w4:10 w0:41 w3:80 r0:0c w3:00 r0:41"},
    {"scr_kept_16450", U16450, false, "w7:5a r7:5a"},
    {"scr_kept_16550a", U16550A, false, "w7:a5 r7:a5"},
    {"no_scr_on_8250", U8250, false, "w7:5a r7:ff"},
    {"ier_upper_bits_read_0", U16450, false, "w1:ff r1:0f"},
    {"mcr_upper_bits_read_0", U16450, false, "w4:ff r4:1f"},
};
INSTANTIATE_TEST_SUITE_P(Registers, UartScript, ::testing::ValuesIn(DLAB), case_name);

// 16550A receive FIFO in time: character time-out after four character
// times with nothing in or out, cleared by reading RBR.
const ScriptCase TIMEOUT[] = {
    {"paced_timeout_after_four_chars", U16550A, true,
     "w2:c1 w1:01 in:414243 +3126 r2:c1 +4167 r2:c1 +1 r2:cc irq1 r0:41 r2:c1 +4168 r2:cc"},
    {"paced_trigger_reached", U16550A, true, "w2:41 w1:01 in:41424344 +4168 r2:c4"},
    {"unpaced_timeout_at_once", U16550A, false, "w2:c1 w1:01 in:41 r2:cc r0:41 r2:c1"},
    {"no_timeout_without_fifo", U16450, true, "w1:01 in:41 +1042 r2:04 r0:41 +9000 r2:01"},
};
INSTANTIATE_TEST_SUITE_P(CharTimeout, UartScript, ::testing::ValuesIn(TIMEOUT), case_name);

// Only changes the program can see are activity; the door's MCR rewrite on
// every poll and status reads with nothing new are not.
const ScriptCase ACTIVITY[] = {
    {"mcr_rewrite_is_quiet", U16450, false, "w4:0b quiet"},
    {"status_reads_are_quiet", U16450, false, "r5 r6 r2 r5 quiet"},
    {"byte_in_is_activity", U16450, false, "in:41 busy"},
    {"thr_emptied_is_activity", U16450, false, "w0:41 busy"},
    {"paced_byte_out_is_activity", U16450, true, "w0:41 busy +500 quiet +542 busy"},
    {"msr_change_is_activity", U16450, false, "cts0 busy r6 quiet"},
    {"irq_raised_is_activity", U16450, false, "w1:02 busy w1:02 quiet"},
};
INSTANTIATE_TEST_SUITE_P(Activity, UartScript, ::testing::ValuesIn(ACTIVITY), case_name);

// ---- Cases that need more than a script ------------------------------------------

TEST(UartFifo, SixteenInOrderSeventeenthLost)
{
    Rig rig(UartModel::U16550A, false);
    rig.run("w2:07 w4:10");
    for (int i = 0; i < 17; ++i)
        rig.uart.write(0, static_cast<uint8_t>(0x40 + i));
    EXPECT_EQ(rig.uart.read(5) & 0x03, 0x03);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rig.uart.read(0), 0x40 + i) << "position " << i;
    EXPECT_EQ(rig.uart.read(5) & 0x01, 0x00);
}

struct TriggerCase {
    uint8_t fcr;
    unsigned level;
};

class UartTrigger : public ::testing::TestWithParam<TriggerCase> {};

// Below the trigger level an unpaced FIFO reports the time-out (nothing
// more is coming), at the level received data.
TEST_P(UartTrigger, ReceivedDataAtLevel)
{
    TriggerCase c = GetParam();
    Rig rig(UartModel::U16550A, false);
    rig.uart.write(2, c.fcr);
    rig.uart.write(1, 0x01);
    rig.line.incoming = std::string(c.level - 1, 'x');
    rig.uart.service(0);
    EXPECT_EQ(rig.uart.read(2), c.level == 1 ? 0xC1 : 0xCC);
    rig.line.incoming += 'y';
    rig.uart.service(0);
    EXPECT_EQ(rig.uart.read(2), 0xC4);
}
INSTANTIATE_TEST_SUITE_P(Levels, UartTrigger,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4},
                                           TriggerCase{0x81, 8}, TriggerCase{0xC1, 14}),
                         [](const auto &info) {
                             return "level" + std::to_string(info.param.level);
                         });

struct CharTimeCase {
    unsigned divisor;
    uint8_t lcr;
    uint64_t us;
};

class UartCharTime : public ::testing::TestWithParam<CharTimeCase> {};

// A character is start + data + parity + stop bits of divisor/115200 s each.
TEST_P(UartCharTime, FromDivisorAndFormat)
{
    CharTimeCase c = GetParam();
    Rig rig(UartModel::U16450, true);
    rig.uart.write(3, 0x80 | c.lcr);
    rig.uart.write(0, c.divisor & 0xFF);
    rig.uart.write(1, c.divisor >> 8);
    rig.uart.write(3, c.lcr);
    EXPECT_EQ(rig.uart.char_time_us(), c.us);
    EXPECT_EQ(rig.line.divisor, c.divisor);
    EXPECT_EQ(rig.line.lcr, c.lcr);
    // A byte written now reaches the line exactly one character time later.
    rig.uart.write(0, 0x41);
    rig.advance(c.us - 1);
    EXPECT_EQ(rig.line.sent, "");
    rig.advance(1);
    EXPECT_EQ(rig.line.sent, "A");
}
INSTANTIATE_TEST_SUITE_P(Formats, UartCharTime,
                         ::testing::Values(CharTimeCase{12, 0x03, 1042},   // 9600 8N1
                                           CharTimeCase{1, 0x03, 87},      // 115200 8N1
                                           CharTimeCase{3, 0x03, 261},     // 38400 8N1
                                           CharTimeCase{384, 0x1A, 33334}, // 300 7E1
                                           CharTimeCase{12, 0x07, 1146},   // 9600 8N2
                                           CharTimeCase{12, 0x04, 782}),   // 9600 5N1.5
                         [](const auto &info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "divisor%u_lcr%02X",
                                           unsigned(info.param.divisor), unsigned(info.param.lcr));
                             return std::string(name);
                         });

TEST(UartDeadline, PacedNextEventIsTheTransmitterOrReceiver)
{
    Rig rig(UartModel::U16450, true);
    EXPECT_EQ(rig.uart.next_deadline(), UINT64_MAX);
    rig.uart.write(0, 0x41);
    EXPECT_EQ(rig.uart.next_deadline(), 1042u);
    rig.line.incoming = "z";
    EXPECT_EQ(rig.uart.next_deadline(), 0u); // a character waits to be started
    rig.uart.service(0);
    EXPECT_EQ(rig.uart.next_deadline(), 1042u);
    rig.advance(1042);
    EXPECT_EQ(rig.uart.next_deadline(), UINT64_MAX);
    EXPECT_EQ(rig.uart.read(0), 'z');
}

TEST(UartDeadline, UnpacedWaitsOnlyWhileThereIsRoom)
{
    Rig rig(UartModel::U16450, false);
    rig.line.incoming = "ab";
    EXPECT_EQ(rig.uart.next_deadline(), 0u);
    rig.uart.service(0);
    // RBR is full: the waiting 'b' must not keep the machine awake.
    EXPECT_EQ(rig.uart.next_deadline(), UINT64_MAX);
    EXPECT_EQ(rig.uart.read(0), 'a');
    EXPECT_EQ(rig.uart.read(0), 'b');
}

TEST(UartOutputs, LoopbackFreezesWhatTheModemSees)
{
    Rig rig(UartModel::U16450, false);
    EXPECT_TRUE(rig.line.dtr);
    rig.uart.write(4, 0x10); // loopback with DTR and RTS off
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_TRUE(rig.line.rts);
    rig.uart.write(4, 0x00); // out of loopback: the modem sees them drop
    EXPECT_FALSE(rig.line.dtr);
    EXPECT_FALSE(rig.line.rts);
    rig.uart.write(4, 0x01);
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_FALSE(rig.line.rts);
}

TEST(UartLog, OffUntilSwitchedOnThenRecordsEveryAccessWithDlab)
{
    Rig rig(UartModel::U16450, false);
    rig.uart.write(3, 0x03);
    rig.uart.read(5);
    EXPECT_TRUE(rig.uart.log().empty()) << "no log unless a test asks for it";
    rig.uart.set_logging(true);
    rig.uart.write(3, 0x83);
    rig.uart.write(0, 0x0C);
    rig.uart.write(3, 0x03);
    uint8_t lsr = rig.uart.read(5);
    const auto &log = rig.uart.log();
    ASSERT_EQ(log.size(), 4u);
    struct Want {
        bool write;
        uint8_t reg, value;
        bool dlab;
    } want[] = {{true, 3, 0x83, false},
                {true, 0, 0x0C, true},
                {true, 3, 0x03, true},
                {false, 5, lsr, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].write, want[i].write);
        EXPECT_EQ(log[i].reg, want[i].reg);
        EXPECT_EQ(log[i].value, want[i].value);
        EXPECT_EQ(log[i].dlab, want[i].dlab);
    }
    rig.uart.clear_log();
    EXPECT_TRUE(rig.uart.log().empty());
}

TEST(UartLog, StaysBoundedUnderEndlessPolling)
{
    Rig rig(UartModel::U16450, false);
    rig.uart.set_logging(true);
    for (int i = 0; i < 200000; ++i)
        rig.uart.read(5);
    EXPECT_LE(rig.uart.log().size(), 65536u);
    EXPECT_FALSE(rig.uart.log().back().write);
}

} // namespace
