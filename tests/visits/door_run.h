// The built door programs run as a BBS runs them: a child process in a node
// folder, with the caller on a real line (a TCP socket, a pipe pair, a
// pseudo-terminal). Every wait here waits for an event (a byte, an exit) with
// a generous deadline, never for a pause.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/doorsys.h"

namespace visit {

// A node folder of the "Visit BBS" (doorsys::node_folder).
using Caller = doorsys::Caller;
inline std::string make_node(const Caller &c = Caller())
{
    return doorsys::node_folder("Visit BBS", c);
}
inline std::string file_text(const std::string &path) { return doorsys::file_bytes(path); }

// The caller's end of the line: a descriptor the test reads and writes.
class Door;

class CallerEnd {
public:
    CallerEnd() = default;
    explicit CallerEnd(int fd) : fd_(fd) {}
    CallerEnd(CallerEnd &&o) noexcept : fd_(o.fd_), got_(std::move(o.got_)) { o.fd_ = -1; }
    CallerEnd &operator=(CallerEnd &&o) noexcept;
    ~CallerEnd();

    int fd() const { return fd_; }
    const std::string &received() const { return got_; }
    // Reads until `text` has arrived after byte `from` (true), or the line
    // ends or `ms` pass (false).
    bool wait_for(const std::string &text, int ms = 20000, size_t from = 0);
    // As wait_for, for whichever text comes first: its index, or -1.
    int wait_for_any(const std::vector<std::string> &texts, int ms = 20000, size_t from = 0);
    // Reads until the door closes the line; false when `ms` pass first.
    bool wait_closed(int ms = 20000);
    void send(const std::string &bytes);
    // Writes `pattern` over and over as fast as the door takes it, for `ms`
    // milliseconds and until `at_least` bytes are out (a loaded machine
    // takes longer; 30 times `ms` at most), reading what the door sends
    // meanwhile; the bytes written.
    size_t flood(const std::string &pattern, int ms, size_t at_least = 0);
    void close();
    // While waiting here, also read the door's standard error and console
    // (a door that cannot write them would stop).
    void watch(Door &door) { door_ = &door; }

private:
    bool read_some(int ms); // false at the end of the line
    int fd_ = -1;
    std::string got_;
    bool ended_ = false;
    Door *door_ = nullptr;
};

// The door process.
class Door {
public:
    // `console_pty`: the sysop's console is a terminal the test holds
    // (write_console types on it); otherwise --console=none.
    Door(const std::string &program, const std::string &dir, std::vector<std::string> args,
         bool console_pty = false, std::vector<int> keep_fds = {});
    ~Door();
    pid_t pid() const { return pid_; }
    // Standard error so far (read as it comes).
    const std::string &stderr_text() const { return err_; }
    bool wait_stderr(const std::string &text, int ms = 20000);
    // Waits for the exit; the exit code, or -1 when `ms` pass first, or
    // 128 + the signal that ended it.
    int wait_exit(int ms = 20000);
    void write_console(const std::string &bytes);
    // Standard input and output go to `fd` (the stdio kind); call before start().
    void stdio_on(int fd) { stdio_fd_ = fd; }
    void start();

    // Reads standard error and the console once, waiting up to `ms`.
    void pump(int ms);
    void add_pollfds(std::vector<pollfd> &fds) const;

private:
    std::string program_, dir_;
    std::vector<std::string> args_;
    bool console_pty_;
    std::vector<int> keep_fds_;
    int stdio_fd_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1, err_fd_ = -1, console_ = -1;
    std::string err_, console_out_;
    int status_ = -1;
    bool exited_ = false;
};

// A listening TCP socket on a free loopback port.
int listen_loopback(int &port);
int accept_one(int listener, int ms = 20000); // -1 when nobody came in time
uint64_t monotonic_us();

} // namespace visit
