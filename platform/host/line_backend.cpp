#include "platform/host/line_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/parts.h"
#include "platform/host/tcp_peer.h"

namespace pc {

namespace {

// Waits until `done` or until `stall_us` pass without `progress` changing
// (counted from `since`, when nothing has moved since then), or a hang-up
// signal says nobody is left to wait for; `wait` is called between looks
// with the milliseconds to wait.
template <class Done, class Progress, class Wait>
bool wait_with_progress(uint64_t stall_us, uint64_t since, Done done, Progress progress, Wait wait)
{
    uint64_t last_move = since;
    auto seen = progress();
    while (!done()) {
        if (host_stop_requested())
            return false;
        wait(20);
        auto now_seen = progress();
        const uint64_t now = host_monotonic_us();
        if (now_seen != seen) {
            seen = now_seen;
            last_move = now;
        } else if (now - last_move >= stall_us) {
            return false;
        }
    }
    return true;
}

// Bytes a terminal device has not sent yet (0 when it cannot say).
int tty_output_queued(int fd)
{
    int n = 0;
    return isatty(fd) && ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

// Closing resets the connection: what the peer has not taken is dropped at
// once, instead of the host trying to deliver it to a peer who reads nothing.
void reset_on_close(int fd)
{
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

} // namespace

// ---- FdLine ---------------------------------------------------------------------------

FdLine::~FdLine() { close_line(); }

void FdLine::attach(int in_fd, int out_fd, bool telnet, bool own)
{
    in_fd_ = in_fd;
    out_fd_ = out_fd;
    own_ = own;
    in_flags_ = fcntl(in_fd, F_GETFL);
    fcntl(in_fd, F_SETFL, in_flags_ | O_NONBLOCK);
    if (out_fd != in_fd) {
        out_flags_ = fcntl(out_fd, F_GETFL);
        fcntl(out_fd, F_SETFL, out_flags_ | O_NONBLOCK);
    }
    int type = 0;
    socklen_t len = sizeof type;
    out_is_socket_ = getsockopt(out_fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
    if (!out_is_socket_)
        signal(SIGPIPE, SIG_IGN); // a closed pipe is a lost carrier, not a kill
    connected_ = true;
    set_connected(true);
    gone_ = nullptr;
    set_writable(true);
    in_.clear();
    out_.clear();
    in_pos_ = out_pos_ = 0;
    in_ready_ = true; // the caller may have typed before we came
    out_ready_ = out_blocked_ = false;
    refused_since_us_ = 0;
    if (telnet) {
        telnet_ = std::make_unique<Telnet>(in_, out_);
        telnet_->offer();
    }
}

void FdLine::close_line()
{
    if (in_fd_ < 0 && out_fd_ < 0)
        return;
    on_close();
    // The file description may be shared with whoever handed it to us.
    if (in_flags_ >= 0)
        fcntl(in_fd_, F_SETFL, in_flags_);
    if (out_fd_ != in_fd_ && out_flags_ >= 0)
        fcntl(out_fd_, F_SETFL, out_flags_);
    if (own_) {
        if (out_fd_ != in_fd_)
            ::close(out_fd_);
        ::close(in_fd_);
    }
    in_fd_ = out_fd_ = -1;
    connected_ = false;
    set_connected(false);
    telnet_.reset();
    // Bytes that came in before the end are still delivered; unsent ones are gone.
    out_.clear();
    out_pos_ = 0;
    set_writable(true);
}

void FdLine::finish()
{
    if (!connected_) {
        close_line();
        return;
    }
    // Our buffer to the descriptor; a caller who has taken nothing for the
    // whole stall already is not waited for again.
    const uint64_t now = host_monotonic_us();
    const bool drained = wait_with_progress(
        DRAIN_STALL_US, refused_since_us_ ? refused_since_us_ : now,
        [&] { return !connected_ || unsent() == 0; }, [&] { return unsent(); },
        [&](int ms) {
            pollfd p{out_fd_, POLLOUT, 0};
            ::poll(&p, 1, ms);
            flush();
        });
    // A terminal device's own queue to the wire (tcdrain, bounded).
    if (connected_)
        wait_with_progress(
            DRAIN_STALL_US, host_monotonic_us(), [&] { return tty_output_queued(out_fd_) == 0; },
            [&] { return tty_output_queued(out_fd_); }, [](int ms) { ::poll(nullptr, 0, ms); });
    if (connected_)
        wait_taken();
    if (connected_ && out_is_socket_ && own_) {
        // A caller who takes nothing is dropped now, as a modem hangs up;
        // the host would otherwise keep the connection up a minute or more.
        const bool taking = drained && linger_for_peer();
        if (!taking && !host_stop_requested())
            reset_on_close(out_fd_);
    }
    close_line();
}

// A socket closed with unread input is reset, and a reset makes the peer
// drop what it has not read yet: say we are done, then read until the peer
// closes too. False when the peer has left its window shut and taken
// nothing of what the host still holds for it for half of that time.
bool FdLine::linger_for_peer()
{
    if (::shutdown(out_fd_, SHUT_WR) != 0)
        return true;
    int queued = tcp_unacknowledged(out_fd_);
    uint64_t now = host_monotonic_us(), moved = now;
    const uint64_t until = now + LINGER_US;
    for (; now < until; now = host_monotonic_us()) {
        if (host_stop_requested())
            return true;
        pollfd p{in_fd_, POLLIN, 0};
        ::poll(&p, 1,
               static_cast<int>(std::min<uint64_t>(until - now + 999, LINGER_LOOK_US) / 1000));
        char buf[4096];
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        const int left = tcp_unacknowledged(out_fd_);
        if (left != queued) {
            queued = left;
            moved = host_monotonic_us();
        }
    }
    return queued == 0 || now - moved < LINGER_US / 2 || !tcp_peer_window_shut(out_fd_);
}

void FdLine::lost_for_good(int err)
{
    close_line();
    if (!gone_)
        gone_ = err ? strerror(err) : "end of input";
}

void FdLine::add_pollfds(std::vector<pollfd> &fds)
{
    if (!connected_)
        return;
    short in_events = in_.size() - in_pos_ < IN_LIMIT ? POLLIN : 0;
    // Room is waited for only once the host has refused bytes; held output
    // otherwise waits for the program's next wait (flush).
    short out_events = out_blocked_ && unsent() ? POLLOUT : 0;
    if (in_fd_ == out_fd_) {
        if (in_events | out_events)
            fds.push_back(pollfd{in_fd_, static_cast<short>(in_events | out_events), 0});
        return;
    }
    if (in_events)
        fds.push_back(pollfd{in_fd_, in_events, 0});
    if (out_events)
        fds.push_back(pollfd{out_fd_, out_events, 0});
}

void FdLine::end_line()
{
    flush();
    close_line();
}

void FdLine::poll_result(const pollfd *fds, size_t count)
{
    constexpr short kGone = POLLERR | POLLHUP | POLLNVAL;
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].fd == in_fd_ && (fds[i].revents & (POLLIN | kGone)))
            in_ready_ = true;
        if (fds[i].fd == out_fd_ && (fds[i].revents & (POLLOUT | kGone)))
            out_ready_ = true;
    }
}

void FdLine::service(uint64_t now)
{
    (void)now; // a telnet subnegotiation's bound is on host time
    if (connected_ && in_ready_)
        read_some();
    if (connected_ && out_ready_)
        flush(); // the host has room again for what it refused
}

void FdLine::flush()
{
    out_ready_ = false;
    if (connected_ && unsent())
        write_out();
}

void FdLine::read_some()
{
    size_t pending = in_.size() - in_pos_;
    if (pending >= IN_LIMIT)
        return;
    uint8_t buf[IN_LIMIT];
    const size_t want = IN_LIMIT - pending;
    ssize_t n = ::read(in_fd_, buf, want);
    // A short read took all there was; poll() tells when more comes.
    in_ready_ = n == static_cast<ssize_t>(want);
    if (n > 0) {
        // What was taken goes before more comes: the buffer never holds
        // more than IN_LIMIT bytes, however steady the inflow.
        in_.erase(0, in_pos_);
        in_pos_ = 0;
        if (telnet_)
            telnet_->receive(buf, static_cast<size_t>(n), host_monotonic_us());
        else
            in_.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
        update_writable(); // telnet may have queued replies
    } else if (n == 0) {
        on_read_end(0);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        on_read_end(errno);
    }
}

void FdLine::write_out()
{
    while (out_pos_ < out_.size()) {
        const char *p = out_.data() + out_pos_;
        size_t len = out_.size() - out_pos_;
        ssize_t n =
            out_is_socket_ ? ::send(out_fd_, p, len, MSG_NOSIGNAL) : ::write(out_fd_, p, len);
        if (n > 0) {
            ++writes_;
            out_pos_ += static_cast<size_t>(n);
            refused_since_us_ = 0;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!refused_since_us_)
                refused_since_us_ = host_monotonic_us();
            out_blocked_ = true;
            break;
        }
        lost_for_good(n < 0 ? errno : EPIPE); // EPIPE, reset: the caller is gone
        return;
    }
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
        out_blocked_ = false;
    } else if (out_pos_ >= OUT_LIMIT) {
        out_.erase(0, out_pos_);
        out_pos_ = 0;
    }
    update_writable();
}

uint8_t FdLine::take()
{
    uint8_t b = static_cast<uint8_t>(in_[in_pos_++]);
    if (in_pos_ == in_.size()) {
        in_.clear();
        in_pos_ = 0;
    }
    return b;
}

void FdLine::send(uint8_t byte)
{
    if (!connected_ || unsent() >= OUT_LIMIT) {
        ++lost_;
        return;
    }
    if (telnet_)
        telnet_->send(&byte, 1);
    else
        out_.push_back(static_cast<char>(byte));
    if (unsent() >= OUT_HIGH)
        write_out(); // a full batch goes before CTS would fall
    else
        update_writable();
}

std::string FdLine::await_terminal_type(int wait_ms)
{
    if (!telnet_ || !connected_)
        return {};
    telnet_->request_terminal_type();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (connected_ && telnet_ && !telnet_->terminal_type_known()) {
        flush();
        if (!connected_)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || host_stop_requested())
            break;
        pollfd p{in_fd_, static_cast<short>(POLLIN | (unsent() ? POLLOUT : 0)), 0};
        if (in_fd_ != out_fd_)
            p.events = POLLIN;
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) > 0)
            read_some();
    }
    return telnet_ ? telnet_->terminal_type() : std::string();
}

void FdLine::update_writable()
{
    size_t n = unsent();
    if (writable() && n >= OUT_HIGH)
        set_writable(false);
    else if (!writable() && n <= OUT_LOW)
        set_writable(true);
}

// ---- PeerLine -------------------------------------------------------------------------

uint8_t PeerLine::take()
{
    uint8_t b = static_cast<uint8_t>(inbox_[pos_++]);
    if (pos_ == inbox_.size()) {
        inbox_.clear();
        pos_ = 0;
    }
    return b;
}

void PeerLine::inject(const std::string &bytes)
{
    inbox_ += bytes;
    changed();
}

std::unique_ptr<PeerLine> make_peer_line() { return std::make_unique<PeerLine>(); }

void tune_caller_socket(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int sndbuf = 32768;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
}

// ---- Configuration ----------------------------------------------------------------

bool split_host_port(const std::string &target, const std::string &default_host, std::string &host,
                     std::string &port, std::string &error)
{
    std::string t = target;
    host = default_host;
    size_t colon = t.rfind(':');
    if (!t.empty() && t[0] == '[') {
        size_t close = t.find(']');
        if (close == std::string::npos || close + 1 >= t.size() || t[close + 1] != ':') {
            error = "bad address \"" + target + "\" (expected [address]:port)";
            return false;
        }
        host = t.substr(1, close - 1);
        port = t.substr(close + 2);
    } else if (colon == std::string::npos) {
        port = t;
    } else {
        if (colon > 0)
            host = t.substr(0, colon);
        port = t.substr(colon + 1);
    }
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port)
        digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stol(port) > 65535) {
        error = "bad port in \"" + target + "\" (expected host:port, port 0-65535)";
        return false;
    }
    return true;
}

std::unique_ptr<LineBackend> make_line_backend(const LineConfig &cfg, const std::string &label,
                                               std::string &error)
{
    switch (cfg.backend) {
    case LineKind::Listen: return make_listen_line(cfg.target, label, error);
    case LineKind::Connect: return make_connect_line(cfg.target, cfg.telnet, error);
    case LineKind::Fd: return make_fd_line(cfg.target, cfg.telnet, error);
    case LineKind::Stdio: return make_stdio_line(cfg.telnet);
    case LineKind::Serial: return make_serial_line(cfg.target, cfg.speed, error);
    case LineKind::Pty: return make_pty_line(label);
    case LineKind::Peer:
    case LineKind::None: break;
    }
    error = "no line backend";
    return nullptr;
}

} // namespace pc
