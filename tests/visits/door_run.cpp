/*
 * Runs a door program as a real process and plays the caller at the other end of its line.
 * Door::start() forks and executes it with standard error on a pipe and, if asked, a
 * pseudo-terminal as console; pump() collects that output and notices the exit. CallerEnd reads
 * and writes the line and, when tied to a Door, pumps it while it waits, so that output nobody
 * reads can't fill a pipe and stall the door. Waits for a text or an exit count down to a deadline
 * on the monotonic clock. listen_loopback() and accept_one() provide a socket line.
 */
#include "tests/visits/door_run.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace visit {

uint64_t monotonic_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

namespace {

int ms_left(uint64_t until)
{
    const uint64_t now = monotonic_us();
    // Rounds up, so 1 us left gives 1 ms: rounding down would end a wait up to a millisecond
    // early. 0 means the time is over.
    return now >= until ? 0 : static_cast<int>((until - now + 999) / 1000);
}

} // namespace

// ---- CallerEnd ------------------------------------------------------------------------

CallerEnd &CallerEnd::operator=(CallerEnd &&o) noexcept
{
    if (this != &o) {
        close();
        fd_ = o.fd_;
        got_ = std::move(o.got_);
        ended_ = o.ended_;
        o.fd_ = -1;
    }
    return *this;
}

CallerEnd::~CallerEnd() { close(); }

void CallerEnd::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// True means the line is still open, not that bytes came: a timeout gives true as well. False is
// final.
bool CallerEnd::read_some(int ms)
{
    if (ended_ || fd_ < 0)
        return false;
    std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
    if (door_)
        door_->add_pollfds(fds);
    int ready = ::poll(fds.data(), fds.size(), ms);
    if (door_)
        door_->pump(0);
    if (ready <= 0 || !fds[0].revents)
        return true;
    char buf[8192];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0)
        got_.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        ended_ = true, close(); // end of file, a reset, or a pty's hang-up (EIO): hang up too
    return !ended_;
}

bool CallerEnd::wait_for(const std::string &text, int ms, size_t from)
{
    return wait_for_any({text}, ms, from) == 0;
}

// The index goes by order in `texts`, not by place in the stream: when two have come, the first
// listed wins. Bytes that arrived before the call count too; `from` skips those already dealt
// with.
int CallerEnd::wait_for_any(const std::vector<std::string> &texts, int ms, size_t from)
{
    const uint64_t until = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    for (;;) {
        for (size_t i = 0; i < texts.size(); ++i)
            if (got_.find(texts[i], from) != std::string::npos)
                return static_cast<int>(i);
        if (ms_left(until) == 0 || !read_some(ms_left(until)))
            break;
    }
    for (size_t i = 0; i < texts.size(); ++i)
        if (got_.find(texts[i], from) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

bool CallerEnd::wait_closed(int ms)
{
    const uint64_t until = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    while (read_some(ms_left(until)))
        if (ms_left(until) == 0)
            return false;
    return true;
}

void CallerEnd::send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Sends for `ms`, then goes on while fewer than `at_least` bytes have gone, up to 30 times `ms` in
// all: 1000 ms may become 30 seconds. Reads what comes back as it goes. `pattern` must not be
// empty.
size_t CallerEnd::flood(const std::string &pattern, int ms, size_t at_least)
{
    const uint64_t start = monotonic_us();
    const uint64_t until = start + static_cast<uint64_t>(ms) * 1000;
    const uint64_t limit = start + static_cast<uint64_t>(ms) * 30000;
    const int flags = fcntl(fd_, F_GETFL);
    // A blocking write on a full line would stop the reads as well, and a door that waits for its
    // output to be taken would then never read on.
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    size_t sent = 0;
    while (fd_ >= 0 && !ended_ && (ms_left(until) > 0 || (sent < at_least && ms_left(limit) > 0))) {
        std::vector<pollfd> fds = {{fd_, POLLIN | POLLOUT, 0}};
        if (door_)
            door_->add_pollfds(fds);
        // Once `ms` is over, ms_left() gives 0; the floor of 10 ms keeps the overtime from
        // spinning.
        if (::poll(fds.data(), fds.size(), std::max(ms_left(until), 10)) <= 0)
            continue;
        if (door_)
            door_->pump(0);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            read_some(0);
        if (fd_ < 0 || !(fds[0].revents & POLLOUT))
            continue;
        // The pattern goes on where the last write stopped.
        std::string batch = pattern.substr(sent % pattern.size());
        // With "abc" and 4 bytes sent, the batch starts at "bc", so a short write leaves no gap or
        // repeat in the stream.
        while (batch.size() < 65536)
            batch += pattern;
        ssize_t n = ::write(fd_, batch.data(), batch.size());
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    if (fd_ >= 0)
        fcntl(fd_, F_SETFL, flags);
    return sent;
}

// ---- Door -----------------------------------------------------------------------------

Door::Door(const std::string &program, const std::string &dir, std::vector<std::string> args,
           bool console_pty, std::vector<int> keep_fds)
    : program_(program), dir_(dir), args_(std::move(args)), console_pty_(console_pty),
      keep_fds_(std::move(keep_fds))
{
}

Door::~Door()
{
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {pidfd_, err_fd_, console_})
        if (fd >= 0)
            ::close(fd);
}

void Door::start()
{
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
        return;
    int slave = -1;
    if (console_pty_) {
        winsize ws{25, 80, 0, 0};
        if (openpty(&console_, &slave, nullptr, nullptr, &ws) != 0)
            return;
        fcntl(console_, F_SETFD, FD_CLOEXEC);
    }
    std::vector<std::string> argv_text = {program_};
    argv_text.insert(argv_text.end(), args_.begin(), args_.end());
    if (!console_pty_)
        argv_text.insert(argv_text.begin() + 1, "--console=none");
    pid_ = fork();
    if (pid_ == 0) {
        if (::chdir(dir_.c_str()) != 0)
            _exit(126);
        dup2(err[1], 2);
        if (console_pty_) {
            // A process can take a controlling terminal only as leader of a session that has none,
            // so setsid() comes first.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            setenv("TERM", "xterm", 1);
        } else if (stdio_fd_ >= 0) {
            dup2(stdio_fd_, 0);
            dup2(stdio_fd_, 1);
        } else {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
        }
        for (int fd : keep_fds_)
            fcntl(fd, F_SETFD, 0);
        std::vector<char *> argv;
        for (std::string &a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program_.c_str(), argv.data());
        _exit(127);
    }
    ::close(err[1]);
    // With the parent's copy open, the console would not hang up when the door ends.
    if (slave >= 0)
        ::close(slave);
    err_fd_ = err[0];
    // Becomes readable when the process ends, so one poll can wait for the exit and the output
    // together.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

void Door::add_pollfds(std::vector<pollfd> &fds) const
{
    for (int fd : {err_fd_, console_})
        if (fd >= 0)
            fds.push_back(pollfd{fd, POLLIN, 0});
}

void Door::pump(int ms)
{
    // poll() skips negative descriptors, so a closed stream or an absent console drops out by
    // itself.
    pollfd fds[3] = {{pidfd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {console_, POLLIN, 0}};
    if (::poll(fds, 3, ms) <= 0)
        return;
    char buf[8192];
    if (fds[1].revents) {
        ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n > 0)
            err_.append(buf, static_cast<size_t>(n));
        else
            ::close(err_fd_), err_fd_ = -1;
    }
    if (fds[2].revents) {
        ssize_t n = ::read(console_, buf, sizeof buf);
        if (n > 0)
            console_out_.append(buf, static_cast<size_t>(n));
        else
            ::close(console_), console_ = -1;
    }
    // A process can be reaped only once, and `exited_` guards that: the pidfd stays readable after
    // the exit.
    if (fds[0].revents && !exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
        exited_ = true;
}

bool Door::wait_stderr(const std::string &text, int ms)
{
    const uint64_t until = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    // The exit alone doesn't end the wait: text may still lie in the pipe until it closes.
    while (err_.find(text) == std::string::npos && ms_left(until) > 0 && (!exited_ || err_fd_ >= 0))
        pump(ms_left(until));
    return err_.find(text) != std::string::npos;
}

int Door::wait_exit(int ms)
{
    const uint64_t until = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    while (!exited_ && ms_left(until) > 0)
        pump(ms_left(until));
    // The rest of standard error: the pipe ends with the process.
    while (exited_ && err_fd_ >= 0 && ms_left(until) > 0)
        pump(ms_left(until));
    if (!exited_)
        return -1;
    // A signal is told as a shell does: signal 11 gives 139. The -1 above means the door still ran
    // when the time was up.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void Door::write_console(const std::string &bytes)
{
    if (console_ >= 0 && ::write(console_, bytes.data(), bytes.size()) < 0)
        return;
}

// ---- Sockets --------------------------------------------------------------------------

int listen_loopback(int &port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // Port 0 in the zeroed address lets the kernel choose; getsockname() then tells which. On
    // failure `port` is untouched.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

int accept_one(int listener, int ms)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return -1;
    // Close-on-exec keeps a door started later from inheriting the connection and holding it open
    // after the test closes it.
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace visit
