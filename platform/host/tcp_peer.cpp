/*
 * Asks the kernel about a socket's send side, answering 0 or false when a query fails or the
 * socket is not TCP.
 */
#include "platform/host/tcp_peer.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace pc {

namespace {

bool is_tcp(int fd)
{
    int protocol = 0;
    socklen_t len = sizeof protocol;
    return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) == 0 && protocol == IPPROTO_TCP;
}

} // namespace

int tcp_unacknowledged(int fd)
{
    int n = 0;
    // Other socket types may answer SIOCOUTQ too, hence the protocol check first.
    return is_tcp(fd) && ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

bool tcp_peer_window_shut(int fd)
{
    tcp_info info{};
    // getsockopt sets len to the bytes it filled; a field left zero would look like a shut window.
    socklen_t len = sizeof info;
    if (!is_tcp(fd) || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    // Kernels before the field give a shorter answer.
    if (len < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return false;
    return info.tcpi_snd_wnd == 0;
}

} // namespace pc
