// Shared pieces of the benchmark programs: a plain-socket caller for a
// node's `listen` port, child processes for the nodes, and their processor
// time as the kernel counts it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

using loopback::free_port;

// The caller's end of a node's line. What the node sends is kept in
// stream() with the telnet commands taken out (IAC IAC gives one 0xFF).
class Caller {
public:
    Caller() = default;
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;
    ~Caller() { hang_up(); }

    // Connects to 127.0.0.1:port, trying again until the node listens.
    bool dial(int port, int timeout_ms)
    {
        const auto t0 = Clock::now();
        while (ms_since(t0) < timeout_ms) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fd_ = fd;
                return true;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void hang_up()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(std::string_view bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Waits up to timeout_ms for bytes and takes all that are there.
    // Returns false on time-out or when the node has closed the line.
    bool pump(int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            return false;
        unsigned char buf[16384];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        wire_bytes_ += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; i++)
            decode(buf[i]);
        return true;
    }

    // Waits until `text` is in the stream at or after `from`; its offset, or
    // npos after timeout_ms.
    size_t wait_for(std::string_view text, int timeout_ms, size_t from = 0)
    {
        const auto t0 = Clock::now();
        for (;;) {
            size_t at = stream_.find(text, from);
            if (at != std::string::npos)
                return at;
            const int left = timeout_ms - static_cast<int>(ms_since(t0));
            if (left <= 0 || closed_)
                return std::string::npos;
            pump(left);
        }
    }

    // Reads until the node closes the line or timeout_ms pass.
    bool wait_closed(int timeout_ms)
    {
        const auto t0 = Clock::now();
        while (!closed_ && ms_since(t0) < timeout_ms)
            pump(std::max(1, timeout_ms - static_cast<int>(ms_since(t0))));
        return closed_;
    }

    const std::string &stream() const { return stream_; }
    size_t wire_bytes() const { return wire_bytes_; }
    bool closed() const { return closed_; }
    int fd() const { return fd_; }

private:
    void decode(unsigned char b)
    {
        enum { DATA, IAC, OPTION, SB, SB_IAC };
        constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
        switch (state_) {
        case DATA:
            if (b == kIac)
                state_ = IAC;
            else
                stream_.push_back(static_cast<char>(b));
            break;
        case IAC:
            if (b == kIac) {
                stream_.push_back(static_cast<char>(b));
                state_ = DATA;
            } else if (b >= kWill && b <= kDont) {
                state_ = OPTION;
            } else {
                state_ = b == kSb ? SB : DATA;
            }
            break;
        case OPTION: state_ = DATA; break;
        case SB:
            if (b == kIac)
                state_ = SB_IAC;
            break;
        case SB_IAC: state_ = b == kSe ? DATA : SB; break;
        }
    }

    int fd_ = -1;
    int state_ = 0;
    bool closed_ = false;
    size_t wire_bytes_ = 0;
    std::string stream_;
};

// ---- Child processes ----------------------------------------------------------

// Processor time a running process has used, in seconds: the scheduler's
// run time of each of its threads in nanoseconds (/proc/PID/task/*/schedstat),
// or, where that is missing, user + system time in clock ticks from
// /proc/PID/stat. -1 when neither can be read.
inline double cpu_seconds(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    double ns = 0;
    bool any = false;
    for (const auto &task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        std::ifstream f(task.path() / "schedstat");
        double run = 0;
        if (f >> run) {
            ns += run;
            any = true;
        }
    }
    if (any)
        return ns / 1e9;
    std::ifstream f(proc + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return -1;
    // Fields after the command name in parentheses (which may hold blanks).
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    size_t i = close + 2;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos)
            j = line.size();
        fields.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    // fields[0] is the state (field 3); utime and stime are fields 14, 15.
    if (fields.size() < 13)
        return -1;
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
           hz;
}

// Standard input from /dev/null, standard output and error to `log` (or
// /dev/null), as a node started by a script would have them.
inline void quiet_child(const char *log = nullptr)
{
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close(in);
    ::close(out);
}

// Runs `body` in a child process, which ends with its result.
inline pid_t fork_child(const std::function<int()> &body)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// Waits up to timeout_ms for the child to end; then kills it. Returns its
// exit code (128 + signal when a signal ended it, -1 when it had to be
// killed) and its resource usage.
inline int reap(pid_t pid, int timeout_ms, rusage *ru = nullptr)
{
    rusage local{};
    rusage *r = ru ? ru : &local;
    const auto t0 = Clock::now();
    int status = 0;
    for (;;) {
        pid_t got = ::wait4(pid, &status, WNOHANG, r);
        if (got == pid)
            break;
        if (got < 0)
            return -1;
        if (ms_since(t0) > timeout_ms) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, r);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// A private copy of a folder (the demo folder) for one node; removed with
// the object.
class TempDir {
public:
    explicit TempDir(const std::string &copy_of = "")
    {
        char tmpl[] = "/tmp/stakora-bench-XXXXXX";
        if (::mkdtemp(tmpl))
            path_ = tmpl;
        if (!path_.empty() && !copy_of.empty())
            std::filesystem::copy(copy_of, path_, std::filesystem::copy_options::recursive);
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The q-th quantile (0..1) of the samples, nearest rank.
inline double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t rank = static_cast<size_t>(q * static_cast<double>(v.size()));
    return v[std::min(rank, v.size() - 1)];
}

} // namespace bench

namespace bench {

// Takes "--NAME=VALUE" out of the arguments (before Google Benchmark reads
// them); `def` when it is not there.
inline std::string take_flag(int &argc, char **argv, const std::string &name,
                             const std::string &def)
{
    const std::string prefix = "--" + name + "=";
    std::string value = def;
    int out = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            value = argv[i] + prefix.size();
        else
            argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    return value;
}

} // namespace bench
