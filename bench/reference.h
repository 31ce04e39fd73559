// The floors a node's figures are set beside, run in the same window as the
// nodes so that a shared, noisy machine weighs on both alike:
//
//   bare_tick_loop     a process that only wakes at the PC timer's 18.2 Hz in
//                      ppoll() and reads the clock once per wake-up: what a
//                      tick-driven design cannot go below.
//   PlainEchoServer    a process that sleeps in poll() on one TCP connection
//                      and writes back every byte it reads: what a key's
//                      echo cannot beat.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/caller.h"

namespace bench {

// 65536 / 1193182 seconds, in nanoseconds.
constexpr uint64_t kTickNs = 54925493;

// Runs until killed.
inline int bare_tick_loop()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t start = static_cast<uint64_t>(now.tv_sec) * 1000000000u + now.tv_nsec;
    uint64_t tick = 0;
    for (;;) {
        const uint64_t t = static_cast<uint64_t>(now.tv_sec) * 1000000000u + now.tv_nsec;
        while (start + (tick + 1) * kTickNs <= t)
            ++tick;
        const uint64_t wait = start + (tick + 1) * kTickNs - t;
        timespec ts{static_cast<time_t>(wait / 1000000000u), static_cast<long>(wait % 1000000000u)};
        ::ppoll(nullptr, 0, &ts, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
}

inline pid_t start_bare_tick_loop()
{
    return fork_child([] {
        quiet_child();
        return bare_tick_loop();
    });
}

// A child that accepts one connection on 127.0.0.1:port and echoes it until
// the connection closes.
class PlainEchoServer {
public:
    explicit PlainEchoServer(int port) : port_(port)
    {
        pid_ = fork_child([port] {
            quiet_child();
            int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (::bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
                ::listen(lfd, 1) != 0)
                return 2;
            int fd = ::accept(lfd, nullptr, nullptr);
            ::close(lfd);
            if (fd < 0)
                return 3;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buf[4096];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, -1) < 0)
                    continue;
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    return 0;
                if (::write(fd, buf, static_cast<size_t>(n)) != n)
                    return 4;
            }
        });
    }
    ~PlainEchoServer()
    {
        caller_.hang_up();
        reap(pid_, 2000);
    }
    PlainEchoServer(const PlainEchoServer &) = delete;
    PlainEchoServer &operator=(const PlainEchoServer &) = delete;

    bool connect() { return caller_.dial(port_, 5000); }
    Caller &caller() { return caller_; }
    pid_t pid() const { return pid_; }

private:
    int port_;
    pid_t pid_ = -1;
    Caller caller_;
};

// Ends a child that runs until killed, and reaps it.
inline void stop_child(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        reap(pid, 2000);
    }
}

// A key's echo times, the node's beside the plain echo server's and its
// twin's (the machine's own spread), as counters: medians, p99s and ratios.
inline void echo_counters(benchmark::State &state, const std::vector<double> &node,
                          const std::vector<double> &echo, const std::vector<double> &twin)
{
    const double node_median = quantile(node, 0.5), node_p99 = quantile(node, 0.99);
    const double echo_median = quantile(echo, 0.5), echo_p99 = quantile(echo, 0.99);
    state.counters["node_median_ms"] = node_median;
    state.counters["node_p99_ms"] = node_p99;
    state.counters["echo_median_ms"] = echo_median;
    state.counters["echo_p99_ms"] = echo_p99;
    state.counters["median_ratio"] = node_median / echo_median;
    state.counters["p99_ratio"] = node_p99 / echo_p99;
    state.counters["twin_median_ratio"] = quantile(twin, 0.5) / echo_median;
    state.counters["twin_p99_ratio"] = quantile(twin, 0.99) / echo_p99;
}

} // namespace bench
