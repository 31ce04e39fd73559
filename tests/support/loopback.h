// Loopback ports for the tests and benchmarks that run real sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <set>

namespace loopback {

// The first port of the kernel's range for outgoing connections.
inline int first_outgoing_port()
{
    int low = 32768;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    return low > 10001 ? low : 32768;
}

// A port nobody listens on now, and not handed out before by this process:
// hundreds of nodes pick theirs before the first of them binds. It lies
// below the kernel's range for outgoing connections, so no connection made
// meanwhile takes it as its own end before the listener binds it.
inline int free_port()
{
    static std::set<int> handed_out;
    static std::minstd_rand pick(static_cast<unsigned>(::getpid()) * 7919u +
                                 static_cast<unsigned>(::time(nullptr)));
    const int low = first_outgoing_port();
    for (int attempt = 0; attempt < 1000; attempt++) {
        const int port = 10000 + static_cast<int>(pick() % static_cast<unsigned>(low - 10000));
        if (handed_out.count(port))
            continue;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (fd >= 0)
            ::close(fd);
        if (bound) {
            handed_out.insert(port);
            return port;
        }
    }
    return -1;
}

} // namespace loopback
