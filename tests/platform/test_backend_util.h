// Helpers for line backend tests over real descriptors: pump a backend the
// way the machine does for a program that waits (flush what it holds, poll
// on its fds, hand back what poll found, then service) and talk to the far
// end with plain syscalls.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/line_backend.h"

namespace backend_test {

inline uint64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Services the backend until `done` holds or `ms` pass; returns `done()`.
inline bool pump(pc::LineBackend &b, const std::function<bool()> &done, int ms = 2000)
{
    uint64_t until = now_us() + static_cast<uint64_t>(ms) * 1000;
    for (;;) {
        b.service(now_us());
        if (done())
            return true;
        if (now_us() >= until)
            return false;
        b.flush();
        std::vector<pollfd> fds;
        b.add_pollfds(fds);
        if (poll(fds.data(), fds.size(), 5) > 0)
            b.poll_result(fds.data(), fds.size());
    }
}

// Everything decoded so far.
inline std::string take_all(pc::LineBackend &b)
{
    std::string s;
    while (b.has_input())
        s.push_back(static_cast<char>(b.take()));
    return s;
}

// Pumps until `want` bytes have arrived from the caller (or time runs out).
inline std::string receive(pc::LineBackend &b, size_t want, int ms = 2000)
{
    std::string got;
    pump(
        b,
        [&] {
            got += take_all(b);
            return got.size() >= want;
        },
        ms);
    return got;
}

inline void send(pc::LineBackend &b, const std::string &bytes)
{
    for (char c : bytes)
        b.send(static_cast<uint8_t>(c));
}

// Sends and services until everything left the buffer.
inline bool send_flush(pc::LineBackend &b, const std::string &bytes)
{
    send(b, bytes);
    b.flush(); // a wrapped line has no unsent() to wait on
    auto *fd = dynamic_cast<pc::FdLine *>(&b);
    return pump(b, [&] { return !fd || fd->unsent() == 0; });
}

inline void write_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Reads from `fd` until `want` bytes came, EOF, or `ms` pass.
inline std::string read_for(int fd, size_t want, int ms = 2000)
{
    std::string got;
    uint64_t until = now_us() + static_cast<uint64_t>(ms) * 1000;
    while (got.size() < want && now_us() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// True when `fd` reads end of file (or an error) within `ms`.
inline bool sees_eof(int fd, int ms = 2000)
{
    uint64_t until = now_us() + static_cast<uint64_t>(ms) * 1000;
    while (now_us() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return true;
    }
    return false;
}

// A TCP listener on 127.0.0.1 at an ephemeral port.
struct TcpServer {
    int fd = -1;
    int port = 0;
    explicit TcpServer(int rcvbuf = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf) // inherited by accepted sockets, so the window is small from the start
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TcpServer() { ::close(fd); }
    int accept_one() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

inline int tcp_connect(int port, int rcvbuf = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes into the backend while CTS would be high; true if it fell within
// `limit` bytes (the far end reads nothing meanwhile).
inline bool fill_until_held(pc::LineBackend &b, size_t limit)
{
    std::string chunk(512, 'x');
    for (size_t sent = 0; sent < limit; sent += chunk.size()) {
        if (!b.writable())
            return true;
        send(b, chunk);
        b.service(now_us());
    }
    return !b.writable();
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    operator int() const { return fd; }
};

} // namespace backend_test
