// COM ports on the running machine: a small interrupt-driven driver on
// IRQ 4 talks through the 8259 and the UART to a caller (the in-process
// peer, or a real TCP socket), on the virtual clock.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/machine/comport.h"
#include "platform/pc.h"
#include "tests/platform/test_backend_util.h"
#include "tests/support/inline_machine.h"

namespace {

// ---- The driver (program-wide state, as an ISR needs) ---------------------------

constexpr unsigned BASE = 0x3F8;
int rx_count; // written by the ISR only
uint8_t rx_buf[512];
const char *tx_text;
int tx_len, tx_pos;
int msr_events;
volatile uint8_t last_msr;
int burst = 1;

void com_isr(REGS *)
{
    for (;;) {
        uint8_t iir = inportb(BASE + 2);
        if (iir & 0x01)
            break;
        switch (iir & 0x0E) {
        case 0x06: inportb(BASE + 5); break;
        case 0x04:
        case 0x0C:
            while (inportb(BASE + 5) & 0x01)
                rx_buf[rx_count++ & 511] = inportb(BASE);
            break;
        case 0x02:
            for (int n = 0; n < burst && tx_pos < tx_len; ++n)
                outportb(BASE, static_cast<uint8_t>(tx_text[tx_pos++]));
            if (tx_pos >= tx_len)
                outportb(BASE + 1, 0x0D);
            break;
        default:
            last_msr = inportb(BASE + 6);
            ++msr_events;
            break;
        }
    }
    outportb(0x20, 0x20);
}

// The door's reset-and-enable sequence; true when a FIFO answered.
bool install_driver()
{
    rx_count = 0;
    tx_len = tx_pos = 0;
    msr_events = 0;
    setvect(0x0C, com_isr);
    outportb(BASE + 1, 0);
    inportb(BASE);
    inportb(BASE + 6);
    inportb(BASE + 5);
    outportb(BASE + 2, 0xC1);
    bool fifo = inportb(BASE + 2) & 0x80;
    burst = fifo ? 15 : 1;
    outportb(BASE + 1, 0x0D);
    outportb(BASE + 4, 0x0B);
    outportb(0x21, inportb(0x21) & ~0x10);
    outportb(0x20, 0x20);
    return fifo;
}

void start_sending(const char *text, int len)
{
    disable();
    tx_text = text;
    tx_len = len;
    tx_pos = 0;
    outportb(BASE + 1, 0);
    outportb(BASE + 1, 0x0B);
    enable();
}

std::string received()
{
    return std::string(reinterpret_cast<const char *>(rx_buf), static_cast<size_t>(rx_count));
}

// Waits (virtual time) until `done` or 10 s.
template <class F> bool wait_for(F done)
{
    for (int i = 0; i < 10000 && !done(); ++i)
        delay(1);
    return done();
}

// The far end of a socket, read while the machine keeps running.
std::string sock_read(int fd, size_t want)
{
    std::string got;
    wait_for([&] {
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        return got.size() >= want;
    });
    return got;
}

bool sock_eof(int fd)
{
    return wait_for([&] {
        char buf[256];
        return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0;
    });
}

pc::MachineConfig peer_config(pc::UartModel model, bool paced)
{
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.com[0].backend = pc::LineKind::Peer;
    cfg.com[0].model = model;
    cfg.com[0].paced = paced;
    return cfg;
}

struct ModelCase {
    const char *name;
    pc::UartModel model;
    bool paced;
};

class ComPortMachine : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ComPortMachine, InterruptDrivenEchoThroughThePic)
{
    const ModelCase &c = GetParam();
    int code = scenario::run_inline(peer_config(c.model, c.paced), [&] {
        EXPECT_EQ(install_driver(), c.model == pc::UartModel::U16550A);
        pc::caller_send("hello, door\r");
        EXPECT_TRUE(wait_for([] { return rx_count >= 12; }));
        EXPECT_EQ(received(), "hello, door\r");

        static const char reply[] = "HELLO, CALLER\r\n\xff";
        uint64_t t0 = pc::clock_now_us();
        start_sending(reply, 16);
        EXPECT_TRUE(wait_for([] { return pc::caller_received().size() >= 16; }));
        EXPECT_EQ(pc::caller_received(), std::string(reply, 16));
        if (c.paced) { // 16 characters at 38400 bps take 16 x 261 us
            EXPECT_GE(pc::clock_now_us() - t0, 16u * 261u);
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
}

const ModelCase MODELS[] = {
    {"u16550a_unpaced", pc::UartModel::U16550A, false},
    {"u16550a_paced", pc::UartModel::U16550A, true},
    {"u16450_unpaced", pc::UartModel::U16450, false},
    {"u16450_paced", pc::UartModel::U16450, true},
    {"u8250_paced", pc::UartModel::U8250, true},
};
INSTANTIATE_TEST_SUITE_P(Models, ComPortMachine, ::testing::ValuesIn(MODELS),
                         [](const auto &info) { return std::string(info.param.name); });

// CTS held, then the caller hangs up: modem-status interrupts with the
// deltas; then the door's off-hook sequence gets its "OK".
TEST(ComPortMachine, LineEventsAndOffHook)
{
    int code = scenario::run_inline(peer_config(pc::UartModel::U16550A, false), [] {
        install_driver();
        pc::caller_set_cts(false);
        EXPECT_TRUE(wait_for([] { return msr_events >= 1; }));
        EXPECT_EQ(last_msr, 0xA1); // DSR DCD, CTS fell
        pc::caller_hangup();
        EXPECT_TRUE(wait_for([] { return msr_events >= 2; }));
        EXPECT_EQ(last_msr & 0x88, 0x08); // DCD low, its delta set
        outportb(BASE + 4, inportb(BASE + 4) & 0xF4);
        delay(2000);
        outportb(BASE + 4, 0x0B);
        for (const char *p = "ATH1\r"; *p; ++p) {
            while (!(inportb(BASE + 5) & 0x20)) {
            }
            outportb(BASE, static_cast<uint8_t>(*p));
        }
        EXPECT_TRUE(wait_for([] { return rx_count >= 4; }));
        EXPECT_EQ(received(), "OK\r\n");
        EXPECT_EQ(pc::caller_received(), ""); // the caller heard nothing of it
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(ComPortMachine, LogShowsTheDriverSequence)
{
    scenario::run_inline(peer_config(pc::UartModel::U16450, false), [] {
        pc::uart_log_start();
        install_driver();
        const auto &log = pc::uart_log();
        // IER 0, RBR, MSR, LSR, FCR C1h, IIR, IER 0Dh, MCR 0Bh.
        const uint8_t regs[] = {1, 0, 6, 5, 2, 2, 1, 4};
        const bool writes[] = {true, false, false, false, true, false, true, true};
        EXPECT_EQ(log.size(), 8u);
        for (size_t i = 0; i < 8 && i < log.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log[i].reg, regs[i]);
            EXPECT_EQ(log[i].write, writes[i]);
        }
        EXPECT_EQ(log[5].value & 0x80, 0); // no FIFO on a 16450
        return 0;
    });
}

// A real TCP socket that the "BBS" opened: bytes both ways, the door's DTR
// drop closes it, and a closed socket is a lost carrier.
TEST(ComPortMachine, ConnectBackendOverTcp)
{
    for (bool door_hangs_up : {true, false}) {
        SCOPED_TRACE(door_hangs_up ? "door drops DTR" : "BBS closes");
        backend_test::TcpServer bbs;
        pc::MachineConfig cfg = scenario::inline_config();
        cfg.com[0].backend = pc::LineKind::Connect;
        cfg.com[0].target = "127.0.0.1:" + std::to_string(bbs.port);
        int code = scenario::run_inline(cfg, [&] {
            backend_test::Fd sock(bbs.accept_one());
            install_driver();
            backend_test::write_all(sock, "key");
            EXPECT_TRUE(wait_for([] { return rx_count >= 3; }));
            EXPECT_EQ(received(), "key");
            static const char out[] = "screen";
            start_sending(out, 6);
            EXPECT_EQ(sock_read(sock, 6), "screen");
            if (door_hangs_up) {
                outportb(BASE + 4, 0x08);
                EXPECT_TRUE(sock_eof(sock));
            } else {
                sock.reset();
            }
            EXPECT_TRUE(wait_for([] { return !(inportb(BASE + 6) & 0x80); }));
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}

// A caller that stops reading: the host buffer fills and CTS falls.
TEST(ComPortMachine, SocketBackPressureLowersCts)
{
    backend_test::TcpServer bbs(4096);
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.com[0].backend = pc::LineKind::Connect;
    cfg.com[0].target = "127.0.0.1:" + std::to_string(bbs.port);
    int code = scenario::run_inline(cfg, [&] {
        backend_test::Fd sock(bbs.accept_one());
        install_driver();
        outportb(BASE + 1, 0); // polled output from here on
        long written = 0;
        while ((inportb(BASE + 6) & 0x10) && written < (64l << 20)) {
            outportb(BASE, 'x');
            ++written;
        }
        EXPECT_FALSE(inportb(BASE + 6) & 0x10) << written << " bytes written";
        char buf[65536];
        long drained = 0;
        EXPECT_TRUE(wait_for([&] {
            ssize_t n;
            while ((n = ::recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                drained += n;
            usleep(100); // the host's TCP needs real time to move the data
            return (inportb(BASE + 6) & 0x10) != 0;
        })) << written
            << " written, " << drained << " drained";
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A hang-up signal is a lost carrier (in a child process: the signal count
// is process-wide).
TEST(ComPortMachineDeathTest, HangupSignalDropsTheCarrier)
{
    EXPECT_EXIT(
        {
            int code = scenario::run_inline(peer_config(pc::UartModel::U16550A, false), [] {
                install_driver();
                bool before = inportb(BASE + 6) & 0x80;
                raise(SIGHUP);
                delay(1);
                bool after = inportb(BASE + 6) & 0x80;
                return before && !after ? 7 : 8;
            });
            std::exit(code);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
