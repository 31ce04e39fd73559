// "connect": the door connects to a TCP port or a Unix socket that the BBS
// opened for it; raw, or telnet on request.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/line_backend.h"

namespace pc {

namespace {

// Keeps the target until start(), which makes the connection and hands the descriptor to FdLine.
class ConnectLine : public FdLine {
public:
    ConnectLine(std::string target, bool telnet) : target_(std::move(target)), use_telnet_(telnet)
    {
    }

    bool start(std::string &error) override
    {
        // A slash anywhere marks a socket path, so a socket in the current folder must be written
        // as ./name; anything else is taken as host and port.
        int fd = target_.find('/') != std::string::npos ? connect_unix(error) : connect_tcp(error);
        if (fd < 0)
            return false;
        // One socket serves both directions, so it is passed as input and output alike.
        attach(fd, fd, use_telnet_, true);
        return true;
    }

    std::string where() const override { return target_; }

private:
    int connect_unix(std::string &error)
    {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // The >= keeps room for the closing zero byte: with the 108 bytes Linux has here, the
        // longest path is 107.
        if (target_.size() >= sizeof sa.sun_path) {
            error = "socket path too long: " + target_;
            return -1;
        }
        std::memcpy(sa.sun_path, target_.c_str(), target_.size() + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            return fd;
        // Covers a failed socket() as well as a failed connect(). The message is built before
        // close, which could change errno.
        error = "cannot connect to " + target_ + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    int connect_tcp(std::string &error)
    {
        std::string host, port;
        if (!split_host_port(target_, DEFAULT_HOST, host, port, error))
            return -1;
        addrinfo hints{};
        // Accepts IPv4 and IPv6 addresses alike.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The port must be a number; service names are not looked up.
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *res = nullptr;
        int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
        if (rc != 0) {
            error = "cannot connect to " + target_ + ": " + gai_strerror(rc);
            return -1;
        }
        int fd = -1, err = 0;
        for (addrinfo *ai = res; ai && fd < 0; ai = ai->ai_next) {
            fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) {
                err = errno;
                continue;
            }
            if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
                err = errno;
                ::close(fd);
                // Back to -1 so that the loop goes on to the next address.
                fd = -1;
            }
        }
        freeaddrinfo(res);
        if (fd < 0) {
            error = "cannot connect to " + target_ + ": " + std::strerror(err);
            return -1;
        }
        tune_caller_socket(fd);
        return fd;
    }

    std::string target_;
    bool use_telnet_;
};

} // namespace

std::unique_ptr<LineBackend> make_connect_line(const std::string &target, bool telnet,
                                               std::string &error)
{
    if (target.empty()) {
        error = "connect needs host:port or a socket path";
        return nullptr;
    }
    // Checks the form early, so that a malformed target fails here and not in start(). The parts
    // are dropped, and connect_tcp splits the target again.
    if (target.find('/') == std::string::npos) {
        std::string host, port;
        if (!split_host_port(target, DEFAULT_HOST, host, port, error))
            return nullptr;
    }
    return std::make_unique<ConnectLine>(target, telnet);
}

} // namespace pc
