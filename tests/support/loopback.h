// Loopback ports for the tests and benchmarks that run real sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace loopback {

// A port nobody listens on now, and not handed out before by this process:
// the kernel may offer a closed port again, and hundreds of nodes pick
// theirs before the first of them binds.
inline int free_port()
{
    static std::set<int> handed_out;
    for (int attempt = 0; attempt < 1000; attempt++) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = -1;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0)
            ::close(fd);
        if (port < 0 || handed_out.insert(port).second)
            return port;
    }
    return -1;
}

} // namespace loopback
