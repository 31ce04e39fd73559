// Where a COM port meets its host line: a LineBackend is a byte stream with
// a carrier (set-up and end, the machine's polling, bytes each way, whether
// the caller is there). A line with a real modem behind it also offers
// ModemControl; the others answer modem_control() with nullptr and the modem
// emulation speaks for them. The backends themselves live in platform/host/.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Modem status inputs of the UART.
struct ModemLines {
    bool cts = false, dsr = false, ri = false, dcd = false;
};

// The real modem behind a serial device: its lines come from the device,
// DTR and RTS go to it, and it takes the program's line format.
class ModemControl {
public:
    virtual ~ModemControl() = default;
    virtual ModemLines device_lines() const = 0;
    virtual void set_device_outputs(bool dtr, bool rts) = 0;
    // The UART's divisor latch and line control, as far as the host can.
    virtual void set_format(unsigned divisor, uint8_t lcr) = 0;
};

class LineBackend {
public:
    LineBackend() = default;
    LineBackend(const LineBackend &) = delete;
    LineBackend &operator=(const LineBackend &) = delete;
    virtual ~LineBackend() = default;

    // Non-blocking part of the set-up (bind, open); start() runs it if needed.
    virtual bool prepare(std::string &error)
    {
        (void)error;
        return true;
    }
    // Blocking set-up before the program starts (wait for a caller).
    virtual bool start(std::string &error) = 0;
    // Where the line can be reached once prepared ("127.0.0.1:2323", a pty's
    // slave path); empty when there is nothing to tell.
    virtual std::string where() const { return {}; }
    // The orderly end: whatever was sent still reaches the caller (bounded:
    // a caller who stops taking bytes is given up on), then everything is
    // closed and modes restored. Safe twice.
    virtual void shutdown() = 0;

    virtual void add_pollfds(std::vector<pollfd> &fds) { (void)fds; }
    virtual void poll_result(const pollfd *fds, size_t count) { (void)fds, (void)count; }
    virtual void service(uint64_t now) { (void)now; }
    virtual void flush() {}
    virtual uint64_t next_deadline() { return UINT64_MAX; }

    // The carrier and the room for more bytes are plain values that the
    // backend sets when they change: the modem reads them at every status
    // read of the UART, a few times for each byte sent.
    bool connected() const { return state_->connected; } // the carrier
    bool writable() const { return state_->writable; }   // false while the outgoing buffer is full
    virtual void hang_up() = 0;                          // close the connection; the carrier falls
    // Why the host side ended for good (end of input, a reset, a hang-up of
    // the host's terminal), nobody being left to see real time pass; nullptr
    // while it has not. The COM port tells it and, when the program drives
    // the port, starts the clock's run-ahead.
    virtual const char *gone_for_good() const { return nullptr; }

    virtual bool has_input() const = 0; // decoded bytes from the caller
    virtual uint8_t take() = 0;
    virtual void send(uint8_t byte) = 0; // to the caller, buffered

    // The real modem behind the line; nullptr when there is none (the modem
    // emulation then stands in for it). The same for the line's lifetime.
    virtual ModemControl *modem_control() { return nullptr; }

    // A telnet line asks the caller's terminal for its type and waits up to
    // `wait_ms` for the answer; empty when none came or the line is raw.
    virtual std::string await_terminal_type(int wait_ms)
    {
        (void)wait_ms;
        return {};
    }

protected:
    void set_connected(bool on) { own_.connected = on; }
    void set_writable(bool on) { own_.writable = on; }
    // A layer over `inner` (the character set) shows the inner line's state.
    void show_state_of(const LineBackend &inner) { state_ = inner.state_; }

private:
    struct State {
        bool connected = false, writable = true;
    };
    State own_;
    const State *state_ = &own_;
};

} // namespace pc
