// "listen": a TCP port on which one caller is awaited before the program
// starts; always telnet.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/core/parts.h"
#include "platform/host/line_backend.h"

namespace pc {

namespace {

std::string address_text(const sockaddr_storage &ss)
{
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (ss.ss_family == AF_INET) {
        auto *a = reinterpret_cast<const sockaddr_in *>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    auto *a = reinterpret_cast<const sockaddr_in6 *>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

class ListenLine : public FdLine {
public:
    ListenLine(std::string host, std::string port, std::string label)
        : host_(std::move(host)), port_(std::move(port)), label_(std::move(label))
    {
    }
    ~ListenLine() override { close_listener(); }

    bool prepare(std::string &error) override
    {
        // start() calls this again, so a port that is already bound is kept and not bound a second
        // time.
        if (lfd_ >= 0)
            return true;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // AI_NUMERICSERV admits port numbers only, so no service name is looked up.
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo *res = nullptr;
        int rc = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &res);
        if (rc != 0) {
            error = "cannot listen on " + host_ + ":" + port_ + ": " + gai_strerror(rc);
            return false;
        }
        int err = 0;
        // The addresses are tried in the resolver's order until one both binds and listens; if
        // none does, err holds the reason of the last failure.
        for (addrinfo *ai = res; ai && lfd_ < 0; ai = ai->ai_next) {
            int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) {
                err = errno;
                continue;
            }
            int one = 1;
            // Lets a restarted program bind the port while connections of the previous run still
            // linger in TIME_WAIT.
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 1) == 0) {
                lfd_ = fd;
                break;
            }
            // Saved before close(), which may overwrite errno.
            err = errno;
            ::close(fd);
        }
        freeaddrinfo(res);
        if (lfd_ < 0) {
            error = "cannot listen on " + host_ + ":" + port_ + ": " + std::strerror(err);
            return false;
        }
        // Asks the kernel for the address really bound: with port 0 it picks a free port, and only
        // this call tells which.
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        getsockname(lfd_, reinterpret_cast<sockaddr *>(&ss), &len);
        where_ = address_text(ss);
        return true;
    }

    bool start(std::string &error) override
    {
        if (!prepare(error))
            return false;
        std::fprintf(stderr, "%s: waiting for a caller on %s\n", label_.c_str(), where_.c_str());
        int fd;
        // Blocks until a caller connects. A signal ends the wait only when a stop was requested;
        // after any other one accept4 is called again.
        do
            fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
        while (fd < 0 && errno == EINTR && !host_stop_requested());
        if (fd < 0) {
            error = "no caller: " +
                    std::string(errno == EINTR ? "stopped by a signal" : std::strerror(errno));
            close_listener();
            return false;
        }
        // One caller is all this line takes, so the port is given up before the conversation
        // begins. A later start() would bind it anew through prepare().
        close_listener();
        tune_caller_socket(fd);
        attach(fd, fd, true, true);
        return true;
    }

    std::string where() const override { return where_; }

    void shutdown() override
    {
        close_listener();
        FdLine::shutdown();
    }

private:
    void close_listener()
    {
        // Resetting lfd_ makes repeated calls harmless: start(), shutdown() and the destructor all
        // come here.
        if (lfd_ >= 0)
            ::close(lfd_);
        lfd_ = -1;
    }

    std::string host_, port_, label_, where_;
    int lfd_ = -1;
};

} // namespace

// Only splits the target; no socket is opened until prepare() or start(). A target that cannot be
// split gives null.
std::unique_ptr<LineBackend> make_listen_line(const std::string &target, const std::string &label,
                                              std::string &error)
{
    std::string host, port;
    if (!split_host_port(target, DEFAULT_HOST, host, port, error))
        return nullptr;
    return std::make_unique<ListenLine>(host, port, label);
}

} // namespace pc
