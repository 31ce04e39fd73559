// The modem between the UART and the line: carrier, CTS, DTR hang-up and
// the Hayes command mode, driven through the UART's registers.
#include <gtest/gtest.h>

#include "platform/devices/modem.h"
#include "platform/host/line_backend.h"
#include "tests/platform/test_uart_rig.h"

namespace {

// The order of the members matters: the modem is built on peer, and the UART on modem and board,
// so each must be declared after what it refers to.
struct ModemRig {
    pc::PeerLine peer;
    pc::Modem modem{peer};
    uart_rig::Board board;
    pc::Uart uart;

    explicit ModemRig(uint8_t mcr = 0x0B) : uart(pc::UartModel::U16450, false, modem, board)
    {
        // Divisor 12 with line control 0x03 is 9600 8N1. The default MCR of 0x0B has DTR, RTS and
        // OUT2 on.
        uart.preset(12, 0x03, mcr);
    }

    void send(const std::string &bytes)
    {
        for (char c : bytes) {
            // Waits for THRE, LSR bit 5. Nothing here moves board.t, so the loop relies on the
            // holding register emptying without the clock advancing.
            while (!(uart.read(5) & 0x20)) {
            }
            uart.write(0, static_cast<uint8_t>(c));
        }
    }

    std::string receive()
    {
        // Lets the UART fetch what waits on the line. The 16450 holds one received byte, and each
        // read of register 0 makes room for the next, so the loop drains a whole reply.
        uart.service(board.t);
        std::string got;
        while (uart.read(5) & 0x01)
            got.push_back(static_cast<char>(uart.read(0)));
        return got;
    }

    uint8_t msr()
    {
        // Reading register 6 clears its delta bits, the low four, so each call shows only the
        // changes since the one before.
        uart.service(board.t);
        return uart.read(6);
    }
};

struct HayesCase {
    const char *name;
    const char *typed;
    const char *reply;
    bool off_hook;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const HayesCase &c, std::ostream *os) { *os << c.name; }

class Hayes : public ::testing::TestWithParam<HayesCase> {};

TEST_P(Hayes, CommandModeAnswers)
{
    const HayesCase &c = GetParam();
    ModemRig rig;
    // Commands are answered only without a carrier; with one, the same bytes would go to the
    // caller.
    rig.peer.drop();
    rig.send(c.typed);
    EXPECT_EQ(rig.receive(), c.reply);
    EXPECT_EQ(rig.modem.off_hook(), c.off_hook);
    EXPECT_EQ(rig.peer.received(), ""); // nothing reaches the caller
}

// In "ATH2\b1\r" the backspace removes the 2, which leaves ATH1 and so off hook. In
// "AT&D2S0=1H1\r" the modem steps over &D2 and S0=1 and still carries out H1. Each CR ends one
// command line, so two lines give two replies.
const HayesCase HAYES[] = {
    {"off_hook", "ATH1\r", "OK\r\n", true},
    {"lower_case", "ath1\r", "OK\r\n", true},
    {"back_on_hook", "ATH1\rATH0\r", "OK\r\nOK\r\n", false},
    {"bare_h_is_on_hook", "ATH1\rATH\r", "OK\r\nOK\r\n", false},
    {"extended_and_registers_pass", "AT&D2S0=1H1\r", "OK\r\n", true},
    {"dial_finds_no_carrier", "ATDT5551234\r", "NO CARRIER\r\n", false},
    {"answer_finds_no_carrier", "ATA\r", "NO CARRIER\r\n", false},
    {"noise_before_at_ignored", "xyz\r+++ATZ\r", "OK\r\n", false},
    {"backspace_edits", "ATH2\b1\r", "OK\r\n", true},
    {"no_cr_no_answer", "ATH1", "", false},
    {"spaces_ignored", "AT H 1\r", "OK\r\n", true},
};
// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Commands, Hayes, ::testing::ValuesIn(HAYES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Modem, WithCarrierCommandsGoToTheCaller)
{
    ModemRig rig;
    rig.send("ATH1\r");
    EXPECT_EQ(rig.peer.received(), "ATH1\r");
    EXPECT_EQ(rig.receive(), "");
    EXPECT_FALSE(rig.modem.off_hook());
}

struct LineCase {
    const char *name;
    uint8_t initial_mcr;
    std::vector<uint8_t> mcr_writes;
    int hangups;
    uint8_t msr; // after the writes
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ModemDtr : public ::testing::TestWithParam<LineCase> {};

// DTR going from 1 to 0 hangs up; nothing else does.
TEST_P(ModemDtr, HangsUpOnFallingDtr)
{
    const LineCase &c = GetParam();
    ModemRig rig(c.initial_mcr);
    // Without this read, deltas from the setup could show up in the value checked at the end.
    rig.msr(); // clear deltas
    for (uint8_t v : c.mcr_writes)
        rig.uart.write(4, v);
    EXPECT_EQ(rig.peer.dtr_hangups(), c.hangups);
    EXPECT_EQ(rig.msr(), c.msr);
}

// 0xB0 is DCD, DSR and CTS. After a hang-up 0x38 is DSR and CTS with the DCD delta, and raising
// DTR again does not bring the carrier back. In the loopback row 0x18 drops DTR inside the chip
// only, so there is no hang-up, but the looped CTS and DSR fall and leave their deltas, 0x03, on
// top of 0xB0.
const LineCase DTR[] = {
    {"rewrite_same_value", 0x0B, {0x0B, 0x0B}, 0, 0xB0},
    {"dtr_dropped", 0x0B, {0x0A}, 1, 0x38},
    {"door_lower_dtr", 0x0B, {0x00}, 1, 0x38},
    {"dropped_and_raised_once", 0x0B, {0x08, 0x0B, 0x0B}, 1, 0x38},
    {"raised_from_low", 0x00, {0x0B}, 0, 0xB0},
    {"rts_only", 0x0B, {0x09, 0x0B}, 0, 0xB0},
    {"in_loopback_not_seen", 0x0B, {0x18, 0x0B}, 0, 0xB3}, // loopback deltas stay latched
};
INSTANTIATE_TEST_SUITE_P(Lines, ModemDtr, ::testing::ValuesIn(DTR),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Modem, CarrierAndCtsFollowTheLine)
{
    ModemRig rig;
    // The steps build on each other and cannot be reordered. For example 0xA1 is 0xB0 without CTS,
    // 0x10, plus the CTS delta, 0x01. In the last step DCD rises and the held CTS shows again, so
    // both deltas are set: 0xA0 + 0x08 + 0x01 = 0xA9.
    struct Step {
        const char *what;
        void (*act)(pc::PeerLine &);
        uint8_t msr;
    } steps[] = {
        {"connected", [](pc::PeerLine &) {}, 0xB0},
        {"caller cannot take more", [](pc::PeerLine &p) { p.set_cts(false); }, 0xA1},
        {"caller takes again", [](pc::PeerLine &p) { p.set_cts(true); }, 0xB1},
        {"caller hangs up", [](pc::PeerLine &p) { p.drop(); }, 0x38},
        {"no carrier: CTS high regardless", [](pc::PeerLine &p) { p.set_cts(false); }, 0x30},
        {"carrier back, CTS still held", [](pc::PeerLine &p) { p.carrier_back(); }, 0xA9},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act(rig.peer);
        EXPECT_EQ(rig.msr(), s.msr);
    }
    // A carrier lost from the caller's side must not count as a hang-up by DTR.
    EXPECT_EQ(rig.peer.dtr_hangups(), 0);
}

// The door's way out after a lost carrier: DTR down, up, then ATH1 on the
// bare UART, polling THRE before each byte.
TEST(Modem, OffHookSequenceAfterCarrierLoss)
{
    ModemRig rig;
    rig.peer.inject("bye");
    rig.peer.drop();
    EXPECT_EQ(rig.receive(), "bye"); // what came before the drop still arrives
    EXPECT_FALSE(rig.msr() & 0x80);
    // The mask clears DTR, RTS and OUT2 and keeps the other bits, so 0x0B becomes 0x00.
    rig.uart.write(4, rig.uart.read(4) & 0xF4);
    rig.uart.write(4, 0x0B);
    rig.send("ATH1\r");
    EXPECT_EQ(rig.receive(), "OK\r\n");
    EXPECT_TRUE(rig.modem.off_hook());
    EXPECT_EQ(rig.peer.received(), "");
}

// A serial device brings its own modem: lines come from it, DTR goes to it,
// and bytes go out even without a carrier (the real modem reads them).
struct DeviceLine : pc::PeerLine, pc::ModemControl {
    // Lines that are on and lines that are off are mixed, so a modem reporting its own fixed state
    // would fail the checks.
    pc::ModemLines device{true, false, true, false};
    bool dtr = false, rts = false;
    bool hung_up = false;
    // Returning itself instead of null is what marks this line as having a modem of its own.
    pc::ModemControl *modem_control() override { return this; }
    pc::ModemLines device_lines() const override { return device; }
    void set_device_outputs(bool d, bool r) override { dtr = d, rts = r; }
    void set_format(unsigned, uint8_t) override {}
    void hang_up() override { hung_up = true; }
};

TEST(Modem, SerialDeviceLinesPassThrough)
{
    DeviceLine dev;
    pc::Modem modem(dev);
    modem.set_outputs(true, false);
    EXPECT_TRUE(dev.dtr);
    EXPECT_FALSE(dev.rts);
    pc::ModemLines l = modem.lines();
    EXPECT_TRUE(l.cts);
    EXPECT_FALSE(l.dsr);
    EXPECT_TRUE(l.ri);
    EXPECT_FALSE(l.dcd);
    // CTS needs both sides: the device still reports it on, yet a full host buffer must turn it
    // off.
    dev.set_cts(false); // host buffer full
    EXPECT_FALSE(modem.lines().cts);
    modem.transmit('A');
    modem.transmit('T');
    EXPECT_EQ(dev.received(), "AT");
    // No reply is waiting, so the built-in command mode did not answer the AT.
    EXPECT_FALSE(modem.has_input());
    modem.set_outputs(false, false);
    EXPECT_FALSE(dev.dtr);
    // The fall of DTR is passed on to the device, and hang_up must not be called on top of it.
    EXPECT_FALSE(dev.hung_up);
}

} // namespace
