// "--listen": one long-lived front that accepts the callers itself, runs
// each connection's front in a child that becomes the door, and notes each
// visit's end (a killed door's too) and removes its folder.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "serve/settings.h"

namespace serve {

namespace {

// A single poll loop takes callers, forks a front for each, and follows the doors these fronts
// turn into. A front that becomes a door sends its pid, folder and log fields over one datagram
// socket pair, and take_report files them under the pid. reap looks an ended pid up there, notes
// the end and removes the folder, so reports have to be taken before reaping. SIGTERM, SIGINT or
// SIGHUP ends the loop, and the listed doors are then told to stop and waited for.
struct Child {
    std::string folder, fields;
};

// "HOST:PORT", "[V6]:PORT" or ":PORT" (every address).
int listen_on(const std::string &where, std::string &error)
{
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos) {
        error = "--listen takes ADDRESS:PORT";
        return -1;
    }
    std::string host = where.substr(0, colon);
    const std::string port = where.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    // An empty host passes nullptr, which with AI_PASSIVE means every local address. The numeric
    // flags rule out name lookups: "localhost:23" is refused.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0) {
        error = "--listen: " + where + " is no address and port";
        return -1;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 512) != 0) {
        error = "--listen: cannot listen on " + where + ": " + std::strerror(errno);
        ::freeaddrinfo(found);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

void reap(std::map<pid_t, Child> &children)
{
    int status = 0;
    pid_t pid;
    // One SIGCHLD may stand for several ended children, so this collects until no ended one is
    // left; WNOHANG keeps it from blocking.
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        auto it = children.find(pid);
        if (it == children.end())
            continue; // a front that ended before its door (refused, busy)
        int code = 0;
        // fields must end in its own space, since event=end is joined on directly.
        note(it->second.fields + "event=end " + end_fields(status, code));
        remove_folder(it->second.folder);
        children.erase(it);
    }
}

// "PID FOLDER\tFIELDS" from a child that became a door.
void take_report(int fd, std::map<pid_t, Child> &children)
{
    char buf[2048];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
        return;
    const std::string line(buf, size_t(n));
    // The first space ends the pid and the first tab ends the folder, so a folder name may hold
    // spaces: pid 4711, a space, "/d/n 3", a tab and "caller=Ann " come apart as those three
    // values.
    const size_t space = line.find(' '), tab = line.find('\t');
    if (space == std::string::npos || tab == std::string::npos || tab < space)
        return;
    Child c{line.substr(space + 1, tab - space - 1), line.substr(tab + 1)};
    children[pid_t(std::stol(line.substr(0, space)))] = c;
}

} // namespace

int listen_for_callers(const Settings &s)
{
    std::vector<int> listeners;
    for (const std::string &where : s.listen) {
        std::string error;
        const int fd = listen_on(where, error);
        if (fd < 0) {
            std::fprintf(stderr, "stakora serve: %s\n", error.c_str());
            return 1;
        }
        listeners.push_back(fd);
        // The port as bound (a port 0 is the kernel's choice).
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
        ::getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        const bool six = std::strchr(host, ':') != nullptr;
        std::fprintf(stderr, "Listening on %s%s%s:%s\n", six ? "[" : "", host, six ? "]" : "",
                     port);
    }
    int reports[2];
    // Datagrams keep each report whole, whichever child sends it. Children write to reports[1],
    // this process reads reports[0].
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, reports) != 0)
        return 1;
    sigset_t mask;
    sigemptyset(&mask);
    // Blocked before the first fork, so a child's end stays pending until signalfd is read. The
    // child inherits the mask and has to unblock these signals for itself and the door it becomes.
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&mask, sig);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    std::map<pid_t, Child> children;
    bool stopping = false;
    while (!stopping) {
        // Slots 0 and 1 are fixed; the accept loop below counts from 2.
        std::vector<pollfd> p = {{signals, POLLIN, 0}, {reports[0], POLLIN, 0}};
        for (int fd : listeners)
            p.push_back({fd, POLLIN, 0});
        if (::poll(p.data(), p.size(), -1) < 0 && errno != EINTR)
            break;
        if (p[1].revents)
            take_report(reports[0], children);
        if (p[0].revents) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == ssize_t(sizeof info))
                if (info.ssi_signo != SIGCHLD)
                    stopping = true;
            // A door's report is sent before its exec: take it before its end.
            while (::recv(reports[0], nullptr, 0, MSG_PEEK | MSG_DONTWAIT) >= 0)
                take_report(reports[0], children);
            // Reaped ahead of its report, a door that ended quickly would not be in the map: its
            // end would go unnoted and its folder would stay.
            reap(children);
        }
        for (size_t i = 2; i < p.size(); i++) {
            if (!p[i].revents)
                continue;
            sockaddr_storage from{};
            socklen_t from_len = sizeof from;
            const int conn =
                ::accept4(p[i].fd, reinterpret_cast<sockaddr *>(&from), &from_len, SOCK_CLOEXEC);
            if (conn < 0)
                continue;
            Address caller;
            const bool known = address_of(from, caller);
            // The child takes the connection as descriptors 0 and 1; dup2 leaves close-on-exec off
            // on the copies, so they outlast the exec. _exit keeps the child out of the parent's
            // exit handlers. Should fork fail, the connection is just closed below.
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);
                ::signal(SIGCHLD, SIG_DFL);
                for (int fd : listeners)
                    ::close(fd);
                ::close(signals);
                ::close(reports[0]);
                ::dup2(conn, 0);
                ::dup2(conn, 1);
                ::close(conn);
                ::_exit(take_connection(s, false, reports[1], known ? &caller : nullptr));
            }
            ::close(conn);
        }
    }
    for (auto &c : children)
        ::kill(c.first, SIGTERM);
    // A blocking wait this time. Pids that are not in the map are collected without a note, and an
    // error from waitpid, such as no children left, ends it.
    while (!children.empty()) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0)
            break;
        auto it = children.find(pid);
        if (it != children.end()) {
            int code = 0;
            note(it->second.fields + "event=end " + end_fields(status, code));
            remove_folder(it->second.folder);
            children.erase(it);
        }
    }
    return 0;
}

} // namespace serve
