// Line backends on terminals: stdio (pipes and a pty on fds 0 and 1), a
// serial device (played by a pty) and the pty backend itself.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <thread>

#include "platform/host/charset.h"
#include "tests/platform/test_backend_util.h"

using namespace backend_test;

namespace {

// Puts `in` and `out` on fds 0 and 1 for the test's lifetime; assertions
// are made after restore() so that their messages reach the real stdout.
struct StdioSwap {
    int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
    StdioSwap(int in, int out)
    {
        std::fflush(stdout);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
    }
    void restore()
    {
        if (saved_in < 0)
            return;
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
        ::close(saved_in);
        ::close(saved_out);
        saved_in = saved_out = -1;
    }
    ~StdioSwap() { restore(); }
};

struct Pty {
    Fd master;
    std::string slave;
    Pty()
    {
        master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        grantpt(master);
        unlockpt(master);
        char name[128];
        ptsname_r(master, name, sizeof name);
        slave = name;
    }
};

TEST(BackendStdio, PipesBothWaysEofDropsCarrier)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    Fd bbs_out(in[1]), bbs_in(out[0]);
    std::string got, error;
    bool started, connected_after_eof;
    int flags_during, flags_after;
    {
        StdioSwap swap(in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        auto line = pc::make_stdio_line(false);
        started = line->start(error);
        flags_during = fcntl(STDIN_FILENO, F_GETFL);
        write_all(bbs_out, "key\r");
        got = receive(*line, 4);
        send_flush(*line, "screen");
        bbs_out.reset();
        pump(*line, [&] { return !line->connected(); });
        connected_after_eof = line->connected();
        flags_after = fcntl(STDIN_FILENO, F_GETFL);
        line->shutdown();
        swap.restore();
    }
    EXPECT_TRUE(started) << error;
    EXPECT_EQ(got, "key\r");
    EXPECT_EQ(read_for(bbs_in, 6), "screen");
    EXPECT_FALSE(connected_after_eof);
    EXPECT_TRUE(flags_during & O_NONBLOCK);
    EXPECT_FALSE(flags_after & O_NONBLOCK); // given back as found
}

// A BBS hands a pty in cooked mode: raw while the door runs, cooked again after.
TEST(BackendStdio, TerminalRawWhileRunningRestoredAfter)
{
    Pty pty;
    Fd slave(open(pty.slave.c_str(), O_RDWR | O_NOCTTY));
    termios before{}, during{}, after{};
    tcgetattr(slave, &before);
    std::string got;
    {
        StdioSwap swap(slave, slave);
        auto line = pc::make_stdio_line(false);
        std::string error;
        line->start(error);
        tcgetattr(STDIN_FILENO, &during);
        write_all(pty.master, "a\rb\n"); // the caller's keys, untranslated in raw mode
        got = receive(*line, 4);
        line->shutdown();
        tcgetattr(STDIN_FILENO, &after);
        swap.restore();
    }
    EXPECT_TRUE(before.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(during.c_iflag & ICRNL);
    EXPECT_EQ(got, "a\rb\n");
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A door that dies of a fatal signal still gives the BBS its pty back cooked.
TEST(BackendStdio, TerminalRestoredWhenTheProcessDiesOfAFatalSignal)
{
    Pty pty;
    Fd slave(open(pty.slave.c_str(), O_RDWR | O_NOCTTY));
    termios before{}, after{};
    tcgetattr(slave, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        auto line = pc::make_stdio_line(false);
        std::string error;
        line->start(error);
        termios during{};
        tcgetattr(STDIN_FILENO, &during);
        if (during.c_lflag & ICANON)
            _exit(3); // not raw: nothing to restore
        std::abort();
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    tcgetattr(slave, &after);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(BackendStdio, HangUpClosesBothSides)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    Fd bbs_out(in[1]), bbs_in(out[0]);
    bool connected;
    {
        StdioSwap swap(in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        auto line = pc::make_stdio_line(false);
        std::string error;
        line->start(error);
        line->hang_up();
        connected = line->connected();
        swap.restore(); // drops the last copies of the pipe ends
    }
    EXPECT_FALSE(connected);
    EXPECT_TRUE(sees_eof(bbs_in));
}

// ---- serial ----------------------------------------------------------------------------

TEST(BackendSerial, RawAtTheConfiguredSpeedBothWays)
{
    Pty dev;        // the pty's slave plays the serial device
    termios left{}; // what the last user of the device left: two stop bits, odd parity
    tcgetattr(dev.master, &left);
    left.c_cflag |= CSTOPB | PARODD;
    tcsetattr(dev.master, TCSANOW, &left);
    std::string error;
    auto line = pc::make_serial_line(dev.slave, 19200, error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->start(error)) << error;
    termios t{};
    tcgetattr(dev.master, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));

    write_all(dev.master, "\x13\r\xff");
    EXPECT_EQ(receive(*line, 3), "\x13\r\xff");
    ASSERT_TRUE(send_flush(*line, "\r\n\xff"));
    EXPECT_EQ(read_for(dev.master, 3), "\r\n\xff");
    EXPECT_NE(line->modem_control(), nullptr);
}

// A caller's character set wraps the line; the real modem behind a serial
// device still answers through the wrapper, and other lines have none.
TEST(BackendSerial, ModemControlThroughTheCharsetWrapper)
{
    Pty dev;
    std::string error;
    auto serial = pc::make_serial_line(dev.slave, 38400, error);
    ASSERT_TRUE(serial) << error;
    pc::ModemControl *inner = serial->modem_control();
    ASSERT_NE(inner, nullptr);
    auto wrapped = pc::with_charset(std::move(serial), pc::Charset::Utf8);
    EXPECT_EQ(wrapped->modem_control(), inner);

    auto pty = pc::with_charset(pc::make_pty_line("COM1"), pc::Charset::Utf8);
    EXPECT_EQ(pty->modem_control(), nullptr);
}

// A pty always keeps 8 bits without parity, so what can be seen here is the
// speed, the stop bits and the parity sense.
TEST(BackendSerial, ProgramFormatReachesTheDevice)
{
    Pty dev;
    std::string error;
    auto line = pc::make_serial_line(dev.slave, 38400, error);
    ASSERT_TRUE(line->start(error)) << error;
    pc::ModemControl *modem = line->modem_control();
    ASSERT_NE(modem, nullptr);
    struct Case {
        unsigned divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t flags; // among PARODD CSTOPB
    } cases[] = {
        {12, 0x03, B9600, 0},
        {384, 0x1A, B300, 0},                // 7E1
        {1, 0x0F, B115200, PARODD | CSTOPB}, // 8O2
        {6, 0x07, B19200, CSTOPB},           // 8N2
        {7, 0x03, B19200, 0},                // no such speed: kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.divisor);
        modem->set_format(c.divisor, c.lcr);
        termios t{};
        tcgetattr(dev.master, &t);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), c.flags);
    }
}

// A pty has no modem-control lines: they read as on, and a DTR drop closes it.
TEST(BackendSerial, WithoutModemControlDtrDropCloses)
{
    Pty dev;
    std::string error;
    auto line = pc::make_serial_line(dev.slave, 38400, error);
    ASSERT_TRUE(line->start(error)) << error;
    pc::ModemControl *modem = line->modem_control();
    ASSERT_NE(modem, nullptr);
    pc::ModemLines l = modem->device_lines();
    EXPECT_TRUE(l.dcd && l.cts && l.dsr);
    EXPECT_FALSE(l.ri);
    modem->set_device_outputs(true, false);
    EXPECT_TRUE(line->connected());
    modem->set_device_outputs(false, false);
    EXPECT_FALSE(line->connected());
    EXPECT_FALSE(modem->device_lines().dcd);
    pollfd p{dev.master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP); // the device was closed
}

TEST(BackendSerial, StartErrors)
{
    struct Case {
        const char *device;
        long speed;
        bool made;
        const char *error_has;
    } cases[] = {
        {"", 38400, false, "device"},
        {"/dev/ttyS0", 12345, false, "speed"},
        {"/nonexistent/tty", 38400, true, "cannot open"},
        {"/dev/null", 38400, true, "not a serial device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        std::string error;
        auto line = pc::make_serial_line(c.device, c.speed, error);
        EXPECT_EQ(static_cast<bool>(line), c.made);
        if (line) {
            EXPECT_FALSE(line->start(error));
        }
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
    }
}

// ---- pty --------------------------------------------------------------------------------

TEST(BackendPty, TerminalProgramOnTheSlave)
{
    auto line = pc::make_pty_line("COM1");
    std::string error;
    ASSERT_TRUE(line->prepare(error)) << error;
    ASSERT_EQ(line->where().rfind("/dev/pts/", 0), 0u) << line->where();
    EXPECT_FALSE(line->connected());
    Fd term(open(line->where().c_str(), O_RDWR | O_NOCTTY));
    ASSERT_GE(term.fd, 0);
    ASSERT_TRUE(line->start(error)) << error;
    EXPECT_TRUE(line->connected());
    write_all(term, "k\r");
    EXPECT_EQ(receive(*line, 2), "k\r"); // raw: CR stays CR
    ASSERT_TRUE(send_flush(*line, "x\n"));
    EXPECT_EQ(read_for(term, 2), "x\n"); // raw: no CR added
}

TEST(BackendPty, StartWaitsForTheSlaveToOpen)
{
    auto line = pc::make_pty_line("COM1");
    std::string error;
    ASSERT_TRUE(line->prepare(error));
    std::string path = line->where();
    int opened = -1;
    std::thread terminal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        opened = open(path.c_str(), O_RDWR | O_NOCTTY);
    });
    uint64_t t0 = now_us();
    bool ok = line->start(error);
    uint64_t waited = now_us() - t0;
    terminal.join();
    Fd term(opened);
    EXPECT_TRUE(ok) << error;
    EXPECT_GE(waited, 50000u);
    EXPECT_TRUE(line->connected());
}

// Carrier follows the slave: closed by the last holder, back when reopened;
// the door's hang-up ends it for good.
TEST(BackendPty, CarrierFollowsTheSlave)
{
    auto line = pc::make_pty_line("COM1");
    std::string error;
    ASSERT_TRUE(line->prepare(error));
    Fd term(open(line->where().c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(line->start(error));
    uint64_t t = 0;
    auto service_for = [&](uint64_t us) {
        for (uint64_t end = t + us; t < end; t += 10000)
            line->service(t);
    };
    term.reset();
    service_for(10000);
    EXPECT_FALSE(line->connected());
    std::vector<pollfd> fds;
    line->add_pollfds(fds);
    EXPECT_TRUE(fds.empty()); // a hung-up master is not polled (it would never block)
    EXPECT_NE(line->next_deadline(), UINT64_MAX);

    term.reset(open(line->where().c_str(), O_RDWR | O_NOCTTY));
    service_for(200000);
    EXPECT_TRUE(line->connected());
    write_all(term, "again");
    EXPECT_EQ(receive(*line, 5), "again");

    line->hang_up();
    EXPECT_FALSE(line->connected());
    service_for(200000);
    EXPECT_FALSE(line->connected());
    char c;
    EXPECT_LE(::read(term, &c, 1), 0);
}

} // namespace
