// "serial": a real serial device with a real modem behind it. Raw 8N1 at the
// configured speed (the program's own divisor and line control follow), DTR
// and RTS through TIOCMBIS/TIOCMBIC, DCD/CTS/DSR/RI sampled with TIOCMGET.
// A device without modem control (a pty, some adapters) reads every line as
// on, and a DTR drop closes it.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/line_backend.h"

namespace pc {

namespace {

// A change on a modem line may go unnoticed for about this long, 50 ms, between two samples.
constexpr uint64_t LINE_SAMPLE_US = 50000;

// Termios wants its own B constants, which need not equal the speed in figures, so each speed is
// paired with its constant.
struct SpeedCode {
    long bps;
    speed_t code;
};
const SpeedCode SPEEDS[] = {
    {50, B50},       {75, B75},       {110, B110},     {150, B150},       {300, B300},
    {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Only an exact match counts; otherwise the result is false and code is left unset, so callers
// must test the result first.
bool speed_code(long bps, speed_t &code)
{
    for (const SpeedCode &s : SPEEDS)
        if (s.bps == bps) {
            code = s.code;
            return true;
        }
    return false;
}

// FdLine moves the bytes, while this class sets the device's modes and serves as its own
// ModemControl. The input lines are answered from lines_, the last sample, and not by asking the
// device each time.
class SerialLine : public FdLine, public ModemControl {
public:
    SerialLine(std::string device, long speed) : device_(std::move(device)), speed_(speed) {}

    bool start(std::string &error) override
    {
        speed_t code;
        // Checked before the open, so a wrong speed leaves the device untouched.
        if (!speed_code(speed_, code)) {
            error = device_ + ": no such line speed " + std::to_string(speed_);
            return false;
        }
        // Without O_NONBLOCK the open itself could wait for carrier; O_NOCTTY keeps the device
        // from becoming the controlling terminal.
        int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open " + device_ + ": " + std::strerror(errno);
            return false;
        }
        if (tcgetattr(fd, &saved_) != 0) {
            error = device_ + " is not a serial device";
            ::close(fd);
            return false;
        }
        // From here on on_close() has modes to put back.
        saved_ok_ = true;
        fd_ = fd;
        termios t = saved_;
        cfmakeraw(&t); // 8 bits, no parity; the stop bits and parity sense are ours to clear
        t.c_cflag |= CLOCAL | CREAD; // we watch DCD ourselves
        // With CRTSCTS off the kernel does not hold output back on CTS; that line is only
        // reported, through sample().
        t.c_cflag &= ~(CSTOPB | PARODD | CRTSCTS | HUPCL);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
        tcsetattr(fd, TCSANOW, &t);
        // The call serves as a probe: if it fails, the device has no modem lines. The bits
        // themselves are read again by sample().
        int bits = 0;
        has_modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;
        attach(fd, fd, false, true);
        sample();
        return true;
    }

    std::string where() const override { return device_; }

    void service(uint64_t now) override
    {
        FdLine::service(now);
        // FdLine::service() may have ended the line, so connected_ is tested after it and not
        // before.
        if (connected_ && now >= next_sample_) {
            sample();
            next_sample_ = now + LINE_SAMPLE_US;
        }
    }

    uint64_t next_deadline() override
    {
        // Without modem lines the sample is constant, so there is no reason to wake the machine
        // for it.
        return connected_ && has_modem_lines_ ? next_sample_ : UINT64_MAX;
    }

    ModemControl *modem_control() override { return this; }

    ModemLines device_lines() const override
    {
        if (!connected_)
            return {};
        return lines_;
    }

    void set_device_outputs(bool dtr, bool rts) override
    {
        if (!connected_)
            return;
        // Here only the fall of DTR counts and RTS is ignored. dtr_ begins as true, so a first
        // call with dtr false already ends the line.
        if (!has_modem_lines_) {
            if (dtr_ && !dtr)
                end_line();
            dtr_ = dtr;
            return;
        }
        // Each ioctl changes only the bits it is given. DTR on with RTS off, for example, sets
        // TIOCM_DTR and clears TIOCM_RTS.
        int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if (set)
            ioctl(fd_, TIOCMBIS, &set);
        if (clear)
            ioctl(fd_, TIOCMBIC, &clear);
        dtr_ = dtr;
        // Shows what the outputs changed at once, without waiting for the next timed sample.
        sample();
    }

    // The program's divisor latch and line control, when the host can do them.
    void set_format(unsigned divisor, uint8_t lcr) override
    {
        if (!connected_)
            return;
        termios t;
        if (tcgetattr(fd_, &t) != 0)
            return;
        static const tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
        // Size, stop and parity bits are cleared first because the new ones are ORed in. An lcr of
        // 1Ah gives CS7 with even parity and one stop bit: the low bits are 2, 08h and 10h are
        // set, 04h is clear.
        t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
        t.c_cflag |= SIZES[lcr & 3];
        if (lcr & 0x04)
            t.c_cflag |= CSTOPB;
        if (lcr & 0x08)
            t.c_cflag |= PARENB | ((lcr & 0x10) ? 0 : PARODD);
        speed_t code;
        // Divisor 12 gives 9600, and 1047 gives 110 after rounding down. A divisor of 0, or one
        // such as 7 whose 16457 is not in the table, keeps the present speed while the rest of the
        // format still applies.
        if (divisor && speed_code(115200 / static_cast<long>(divisor), code)) {
            cfsetispeed(&t, code);
            cfsetospeed(&t, code);
        }
        tcsetattr(fd_, TCSANOW, &t);
    }

protected:
    void on_close() override
    {
        // Needs fd_ still open. Clearing saved_ok_ afterwards keeps a second call from writing old
        // modes to a descriptor number that may have been reused.
        if (saved_ok_)
            tcsetattr(fd_, TCSANOW, &saved_);
        saved_ok_ = false;
        lines_ = {};
    }

private:
    void sample()
    {
        if (!has_modem_lines_) {
            // The values go in by the declaration order of ModemLines, so reordering its members
            // would change what is reported here.
            lines_ = ModemLines{true, true, false, true};
            return;
        }
        int bits = 0;
        // A failed read keeps the previous sample, so it does not look like a carrier drop.
        if (ioctl(fd_, TIOCMGET, &bits) != 0)
            return;
        lines_.cts = bits & TIOCM_CTS;
        lines_.dsr = bits & TIOCM_DSR;
        lines_.ri = bits & TIOCM_RI;
        lines_.dcd = bits & TIOCM_CD;
    }

    std::string device_;
    long speed_;
    int fd_ = -1;
    termios saved_{};
    bool saved_ok_ = false;
    bool has_modem_lines_ = false;
    bool dtr_ = true;
    ModemLines lines_;
    uint64_t next_sample_ = 0;
};

} // namespace

std::unique_ptr<LineBackend> make_serial_line(const std::string &device, long speed,
                                              std::string &error)
{
    if (device.empty()) {
        error = "serial needs a device path (e.g. /dev/ttyS0)";
        return nullptr;
    }
    speed_t code;
    // Tested here as well as in start(), so a bad speed is reported when the line is made; the
    // device itself is opened only by start().
    if (!speed_code(speed, code)) {
        error = "serial: no such line speed " + std::to_string(speed);
        return nullptr;
    }
    return std::make_unique<SerialLine>(device, speed);
}

} // namespace pc
