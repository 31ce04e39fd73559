/*
 * Runs a program in a forked child and brings its result back over two pipes. start() forks; the
 * child runs the program on its own machine, and the at_exit hook packs exit code, caller bytes,
 * screen and report into g_wire, which goes down one pipe while standard error uses the other.
 * finish() drains both until they end or the deadline passes, reaps the child and unpacks the
 * fields in the order capture() packed them. report() fills a global in the child; reported() and
 * mismatches() read the parent's copy. Helper does much the same for a side process that returns
 * just text.
 */
#include "tests/support/scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace scenario {

namespace {

// What the child sends back: length-prefixed fields in this order.
struct Wire {
    std::string data;
    void put(const std::string &s)
    {
        // The length goes in host byte order: both ends are the same program image, split by
        // fork(). "abc" takes 7 bytes, 4 for the length and 3 for the text.
        const uint32_t n = static_cast<uint32_t>(s.size());
        data.append(reinterpret_cast<const char *>(&n), sizeof n);
        data += s;
    }
    void put(long v) { put(std::to_string(v)); }
};

// Refers to the text without copying it, so the text must outlive the reader. `ok` turns false at
// the first field that runs past the end and stays so: one check after the last field covers them
// all.
struct Reader {
    const std::string &data;
    size_t at = 0;
    bool ok = true;
    std::string get()
    {
        uint32_t n = 0;
        if (at + sizeof n > data.size()) {
            ok = false;
            return {};
        }
        std::memcpy(&n, data.data() + at, sizeof n);
        at += sizeof n;
        if (at + n > data.size()) {
            ok = false;
            return {};
        }
        std::string s = data.substr(at, n);
        at += n;
        return s;
    }
    long get_long() { return std::strtol(get().c_str(), nullptr, 10); }
};

// In the child: the scenario being run and what report() collected.
const Scenario *g_running = nullptr;
std::string g_report;
std::string g_wire;

int child_entry(int argc, char **argv)
{
    return g_running->body ? g_running->body() : g_running->entry(argc, argv);
}

void capture(int code)
{
    Wire w;
    w.put(static_cast<long>(code));
    w.put(pc::caller_received(1));
    w.put(pc::screen_text());
    const pc::Cell *cells = pc::screen_cells();
    w.put(std::string(reinterpret_cast<const char *>(cells),
                      sizeof(pc::Cell) * pc::SCREEN_ROWS * pc::SCREEN_COLS));
    w.put(static_cast<long>(pc::screen_cursor_row()));
    w.put(static_cast<long>(pc::screen_cursor_col()));
    w.put(g_report);
    g_wire = w.data;
}

void write_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void run_child(const Scenario &s, int result_fd, int err_fd)
{
    ::dup2(err_fd, 2);
    ::close(err_fd);
    // No field is sent on this path, so finish() leaves exit_code at -1 and the message shows up
    // in stderr_text.
    if (!s.workdir.empty() && ::chdir(s.workdir.c_str()) != 0) {
        std::fprintf(stderr, "scenario: cannot change to %s\n", s.workdir.c_str());
        ::_exit(126);
    }
    for (const auto &[k, v] : s.env)
        ::setenv(k.c_str(), v.c_str(), 1);
    g_running = &s;
    pc::MachineConfig cfg = s.cfg;
    auto previous = cfg.at_exit;
    // The scenario's own hook runs first, so what it reports still gets into the capture.
    cfg.at_exit = [previous](int code) {
        if (previous)
            previous(code);
        capture(code);
    };
    std::vector<std::string> args{"program"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pc::run_program(cfg, child_entry, static_cast<int>(args.size()), argv.data());
    // _exit() doesn't flush stdio, so buffered output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    write_all(result_fd, g_wire);
    ::_exit(0);
}

} // namespace

pc::MachineConfig Scenario::default_config() { return test_machine_config(); }

Running start(const Scenario &s)
{
    Running run;
    run.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.real_timeout_ms);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    // Text still buffered at the fork would be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::close(err[0]);
        run_child(s, out[1], err[1]);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    run.pid = pid;
    run.out = out[0];
    run.err = err[0];
    return run;
}

Result finish(Running &run)
{
    Result r;
    if (run.pid < 0)
        return r;
    const pid_t pid = run.pid;
    int out[1] = {run.out}, err[1] = {run.err};
    // Marks the run as collected: a second finish() returns an empty Result and neither reads
    // closed descriptors nor waits again.
    run.pid = -1;

    std::string wire;
    const auto deadline = run.deadline;
    bool out_open = true, err_open = true;
    // Both pipes are read as bytes arrive. Reading one to its end first could hang: a child
    // blocked on the other, full pipe would never finish.
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (out_open)
            fds[n++] = pollfd{out[0], POLLIN, 0};
        if (err_open)
            fds[n++] = pollfd{err[0], POLLIN, 0};
        // After EINTR no entry has revents set, so the loop below does nothing and the time left
        // is worked out again.
        if (::poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR)
                continue;
            const bool is_out = fds[i].fd == out[0];
            if (got <= 0)
                (is_out ? out_open : err_open) = false;
            else
                (is_out ? wire : r.stderr_text).append(buf, static_cast<size_t>(got));
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    // Fields from such a child may be cut short, so they are not unpacked and exit_code stays -1;
    // stderr_text is kept.
    if (r.timed_out || r.signal)
        return r;

    Reader in{wire};
    const long code = in.get_long();
    r.caller = in.get();
    r.screen = in.get();
    const std::string cells = in.get();
    r.cursor_row = static_cast<int>(in.get_long());
    r.cursor_col = static_cast<int>(in.get_long());
    r.report = in.get();
    if (!in.ok)
        return r; // the child ended without a result
    r.exit_code = static_cast<int>(code);
    r.cells.resize(pc::SCREEN_ROWS * pc::SCREEN_COLS);
    if (cells.size() == r.cells.size() * sizeof(pc::Cell))
        std::memcpy(r.cells.data(), cells.data(), cells.size());
    return r;
}

Result run(const Scenario &s)
{
    Running r = start(s);
    return finish(r);
}

Helper::Helper(const std::function<std::string()> &body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        write_all(fds[1], body());
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    fd_ = fds[0];
}

// Reads to the end of the pipe before waiting: a text larger than the pipe holds would block the
// process, and waiting first would then never return. A second call gives "".
std::string Helper::result()
{
    std::string text;
    if (fd_ >= 0) {
        char buf[65536];
        ssize_t got;
        while ((got = ::read(fd_, buf, sizeof buf)) != 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            text.append(buf, static_cast<size_t>(got));
        }
        ::close(fd_);
        fd_ = -1;
    }
    if (pid_ > 0) {
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    return text;
}

// Kills a process whose result nobody collected, so that a body still waiting for something can't
// hold up the test; result() then closes the pipe and reaps it.
Helper::~Helper()
{
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
    result();
}

std::string Result::row(int r) const
{
    if (r < 0 || r >= pc::SCREEN_ROWS)
        return {};
    // Each row takes 80 characters and a line feed, so row 2 starts at 2 * 81 = 162.
    const size_t at = static_cast<size_t>(r) * (pc::SCREEN_COLS + 1);
    return at < screen.size() ? screen.substr(at, pc::SCREEN_COLS) : std::string();
}

uint8_t Result::attr(int r, int c) const
{
    const size_t i = static_cast<size_t>(r) * pc::SCREEN_COLS + static_cast<size_t>(c);
    // The column has its own check, as column 80 of row 0 would pass for cell 80, the first of row
    // 1. A negative row or column wraps in the cast, but is turned down before `i` is used.
    return r >= 0 && c >= 0 && c < pc::SCREEN_COLS && i < cells.size() ? cells[i].attr : 0;
}

uint8_t Result::ch(int r, int c) const
{
    const size_t i = static_cast<size_t>(r) * pc::SCREEN_COLS + static_cast<size_t>(c);
    return r >= 0 && c >= 0 && c < pc::SCREEN_COLS && i < cells.size() ? cells[i].ch : 0;
}

void report(const std::string &key, long value) { report(key, std::to_string(value)); }

// A value must hold no line feed: reported() takes the value to end there.
void report(const std::string &key, const std::string &value)
{
    g_report += key + "=" + value + "\n";
}

std::string reported(const Result &r, const std::string &key)
{
    std::string found;
    size_t at = 0;
    const std::string head = key + "=";
    while (at < r.report.size()) {
        size_t end = r.report.find('\n', at);
        if (end == std::string::npos)
            end = r.report.size();
        // The "=" in `head` keeps "len" from matching "length=5". The search goes on after a hit,
        // so the last report of a key wins.
        if (r.report.compare(at, head.size(), head) == 0)
            found = r.report.substr(at + head.size(), end - at - head.size());
        at = end + 1;
    }
    return found;
}

long reported_long(const Result &r, const std::string &key)
{
    const std::string v = reported(r, key);
    if (v.empty()) {
        ADD_FAILURE() << "not reported: " << key;
        return NOT_REPORTED;
    }
    return std::stol(v);
}

std::string mismatches(const Result &r, const std::vector<Reported> &want)
{
    std::string out;
    for (const auto &[key, value] : want) {
        std::string got = reported(r, key);
        if (got != value)
            out += "  " + key + ": got \"" + got + "\", want \"" + value + "\"\n";
    }
    return out;
}

} // namespace scenario
