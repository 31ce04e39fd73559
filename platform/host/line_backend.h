// The host side of a COM port's line: where the caller really is (a TCP
// connection, an inherited socket or pipe, stdin/stdout, a serial device, a
// pseudo-terminal, or an in-process peer for tests), behind the LineBackend
// of platform/core/line.h.
//
// Every backend is non-blocking once start() has returned: service() reads
// what poll() found ready into a bounded input buffer; what the caller is
// sent is held until flush(), which writes it out in one go where the host
// takes it; the machine's poll watches the descriptors from add_pollfds().
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/config.h"
#include "platform/core/line.h"
#include "platform/core/parts.h"
#include "platform/host/telnet.h"

namespace pc {

// A connection over one or two descriptors (a socket, a pipe pair, a tty),
// raw or telnet. Subclasses open the descriptors and call attach().
class FdLine : public LineBackend {
public:
    static constexpr size_t IN_LIMIT = 4096;   // stop reading beyond this
    static constexpr size_t OUT_HIGH = 4096;   // CTS falls at this much unsent
    static constexpr size_t OUT_LOW = 1024;    // and rises again at this
    static constexpr size_t OUT_LIMIT = 65536; // bytes beyond this are lost
    // The closing drain gives up after this long without a byte leaving.
    static constexpr uint64_t DRAIN_STALL_US = 3000000;
    // A socket's peer gets this long to close its side after ours.
    static constexpr uint64_t LINGER_US = 1000000;
    static constexpr uint64_t LINGER_LOOK_US = 50000; // how often the linger looks at the peer

    ~FdLine() override;
    void add_pollfds(std::vector<pollfd> &fds) override;
    void poll_result(const pollfd *fds, size_t count) override;
    void service(uint64_t now) override;
    void flush() override;
    const char *gone_for_good() const override { return gone_; }
    void hang_up() override { end_line(); }
    bool has_input() const override { return in_pos_ < in_.size(); }
    uint8_t take() override;
    void send(uint8_t byte) override;
    void shutdown() override { finish(); }
    std::string await_terminal_type(int wait_ms) override;

    size_t unsent() const { return out_.size() - out_pos_; }
    size_t input_held() const { return in_.size(); } // decoded input kept, taken or not
    size_t lost_bytes() const { return lost_; }
    size_t writes() const { return writes_; } // write calls that handed bytes to the host

protected:
    // Takes over the descriptors (closed by close_line when `own`); they are
    // made non-blocking. With `telnet` the opening offers are queued at once.
    void attach(int in_fd, int out_fd, bool telnet, bool own);
    // The connection ended (EOF, error, hang-up): drop buffers, release fds.
    void close_line();
    // A DTR drop: what the UART had already shifted out goes first (as far
    // as the host takes it without waiting), then close_line.
    void end_line();
    // The orderly close: drain what is queued, let a socket's peer read it
    // all, then close_line(); a socket whose peer takes nothing is reset.
    void finish();
    // Called by close_line before the descriptors are closed (restore modes).
    virtual void on_close() {}
    // Called by finish once everything is written: wait (bounded) until the
    // far side has read it, where closing would throw it away.
    virtual void wait_taken() {}
    // A read error or end of file; the default ends the connection for good.
    virtual void on_read_end(int err) { lost_for_good(err); }
    // The far side is gone and will not come back (`err` 0: end of input).
    void lost_for_good(int err);
    void read_some();
    void write_out();

    int in_fd_ = -1, out_fd_ = -1;
    bool own_ = false;
    bool connected_ = false; // descriptors attached; connected() is what the modem sees

private:
    void update_writable();
    bool linger_for_peer();

    int in_flags_ = -1, out_flags_ = -1; // fcntl flags before attach
    bool out_is_socket_ = false;
    std::unique_ptr<Telnet> telnet_;
    std::string in_, out_;
    size_t in_pos_ = 0, out_pos_ = 0;
    bool in_ready_ = false, out_ready_ = false; // as poll() last found them
    bool out_blocked_ = false;                  // the host refused bytes: poll() waits for room
    uint64_t refused_since_us_ = 0;             // host refusing since then, nothing taken (0: not)
    size_t lost_ = 0;
    const char *gone_ = nullptr; // why the line ended for good
    size_t writes_ = 0;
};

// In-process caller for tests: records everything the door sends, injects
// bytes, drops and restores the carrier, holds CTS. Each of those caller
// actions is reported to `on_change` (the COM port, which looks at once).
class PeerLine : public LineBackend {
public:
    PeerLine() { set_connected(true); }
    bool start(std::string &) override { return true; }
    void shutdown() override {}
    void hang_up() override { ++dtr_hangups_, set_connected(false); }
    bool has_input() const override { return pos_ < inbox_.size(); }
    uint8_t take() override;
    void send(uint8_t byte) override
    {
        received_.push_back(static_cast<char>(byte));
        received_at_.push_back(now_us());
    }

    const std::string &received() const { return received_; }
    // The machine time each received byte came at.
    const std::vector<uint64_t> &received_at() const { return received_at_; }
    void inject(const std::string &bytes);
    void drop() { set_connected(false), changed(); } // the caller hangs up
    void carrier_back() { set_connected(true), changed(); }
    void set_cts(bool high) { set_writable(high), changed(); }
    int dtr_hangups() const { return dtr_hangups_; } // hang-ups by the door

    void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }

private:
    void changed()
    {
        if (on_change_)
            on_change_();
    }

    std::function<void()> on_change_;
    std::string received_, inbox_;
    std::vector<uint64_t> received_at_;
    size_t pos_ = 0;
    int dtr_hangups_ = 0;
};

// Each backend, from its part of the line configuration. `label` names the
// port in notes to stderr ("COM1"). nullptr with `error` for a bad target.
std::unique_ptr<LineBackend> make_listen_line(const std::string &target, const std::string &label,
                                              std::string &error);
std::unique_ptr<LineBackend> make_connect_line(const std::string &target, bool telnet,
                                               std::string &error);
std::unique_ptr<LineBackend> make_fd_line(const std::string &target, bool telnet,
                                          std::string &error);
std::unique_ptr<LineBackend> make_stdio_line(bool telnet);
std::unique_ptr<LineBackend> make_serial_line(const std::string &device, long speed,
                                              std::string &error);
std::unique_ptr<LineBackend> make_pty_line(const std::string &label);
std::unique_ptr<PeerLine> make_peer_line();

// A host line by LineConfig::backend (not None or Peer: make_com_port makes
// the peer itself and keeps hold of it).
std::unique_ptr<LineBackend> make_line_backend(const LineConfig &cfg, const std::string &label,
                                               std::string &error);

// A TCP connection to a caller: no Nagle delay, and a modest kernel send
// buffer, so that a slow caller soon shows as CTS low instead of the door
// running megabytes ahead of what the caller has seen.
void tune_caller_socket(int fd);

// "host:port", "[v6]:port", ":port" or "port" (host defaults to `default_host`).
bool split_host_port(const std::string &target, const std::string &default_host, std::string &host,
                     std::string &port, std::string &error);

} // namespace pc
