// "pty": a pseudo-terminal for trying the door with a terminal program. The
// slave's path is printed at start, which waits until something opens it.
//
// Carrier rule: DCD is up while some process has the slave open (the master
// reports a hang-up when the last one closes it) and comes back when one
// opens it again; a DTR drop by the door closes the master for good.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/parts.h"
#include "platform/host/line_backend.h"

namespace pc {

namespace {

constexpr uint64_t REOPEN_CHECK_US = 100000;

class PtyLine : public FdLine {
public:
    explicit PtyLine(std::string label) : label_(std::move(label)) {}
    ~PtyLine() override { shutdown(); }

    bool prepare(std::string &error) override
    {
        if (master_ >= 0)
            return true;
        int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 ||
            ptsname_r(fd, name, sizeof name) != 0) {
            error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // Until a slave has been opened and closed once, the master reports no
        // hang-up; do that here so that "slave open" can be told from the master.
        int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0)
            ::close(slave);
        // On Linux the master sets the slave's modes: raw, so bytes pass as they are.
        termios t;
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        master_ = fd;
        slave_ = name;
        return true;
    }

    bool start(std::string &error) override
    {
        if (!prepare(error))
            return false;
        std::fprintf(stderr, "%s: terminal on %s\n", label_.c_str(), slave_.c_str());
        while (!slave_open_now()) {
            if (host_stop_requested()) {
                error = "no terminal opened " + slave_ + ": stopped by a signal";
                return false;
            }
            poll(nullptr, 0, static_cast<int>(REOPEN_CHECK_US / 1000));
        }
        attach(master_, master_, false, true);
        set_slave_open(true);
        return true;
    }

    std::string where() const override { return slave_; }

    void add_pollfds(std::vector<pollfd> &fds) override
    {
        if (slave_open_)
            FdLine::add_pollfds(fds);
    }

    void service(uint64_t now) override
    {
        if (!connected_)
            return;
        if (slave_open_) {
            FdLine::service(now);
        } else if (now >= next_check_) {
            set_slave_open(slave_open_now());
            next_check_ = now + REOPEN_CHECK_US;
        }
    }

    uint64_t next_deadline() override
    {
        return connected_ && !slave_open_ ? next_check_ : UINT64_MAX;
    }

    // A DTR drop: the line goes at once, as a modem's would.
    void hang_up() override { close_master(false); }
    void shutdown() override { close_master(true); }

protected:
    // Closing the master hangs the slave up, and a hang-up throws away what
    // the terminal program has not read yet.
    void wait_taken() override
    {
        int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0)
            return;
        auto unread = [slave] {
            int n = 0;
            return ioctl(slave, FIONREAD, &n) == 0 ? n : 0;
        };
        // The kernel hands written bytes to the slave's queue a little
        // later: an empty queue counts when it is still empty at a second look.
        uint64_t last_move = host_monotonic_us();
        int seen = -1, empty_looks = 0;
        while (empty_looks < 2 && !host_stop_requested()) {
            const int now_unread = unread();
            const uint64_t now = host_monotonic_us();
            empty_looks = now_unread == 0 ? empty_looks + 1 : 0;
            if (now_unread != seen)
                seen = now_unread, last_move = now;
            else if (seen && now - last_move >= DRAIN_STALL_US)
                break;
            poll(nullptr, 0, 20);
        }
        ::close(slave);
    }

    // The last holder of the slave closed it; the master stays for the next.
    void on_read_end(int) override
    {
        set_slave_open(false);
        next_check_ = 0;
    }

private:
    void close_master(bool orderly)
    {
        if (connected_ && slave_open_ && orderly)
            finish(); // closes the master once the terminal has read everything
        else if (connected_)
            end_line();
        else if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        set_slave_open(false);
    }

    // The carrier is there while a terminal holds the slave open.
    void set_slave_open(bool open)
    {
        slave_open_ = open;
        set_connected(connected_ && slave_open_);
    }

    bool slave_open_now() const
    {
        pollfd p{master_, POLLIN, 0};
        return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
    }

    std::string label_, slave_;
    int master_ = -1;
    bool slave_open_ = false;
    uint64_t next_check_ = 0;
};

} // namespace

std::unique_ptr<LineBackend> make_pty_line(const std::string &label)
{
    return std::make_unique<PtyLine>(label);
}

} // namespace pc
