/*
 * Sets up each kind of line between a door and its caller, and runs a visit over it. make_line
 * prepares the door's option and descriptors before the door exists, and leaves a connect function
 * that yields the caller's end once it runs. Visit starts the door, closes its own copies of the
 * handed-over descriptors, then connects and watches the caller. A pty slave held for a serial
 * line stays open until greeted or the destructor closes it.
 */
#include "tests/visits/visit_lines.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace visit {

const std::string kOptionsShown = "Brought to you by";

namespace {

int raw_pty(int &slave)
{
    int master = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // openpty sets no close-on-exec flag, so both ends get it here; a master inherited by the door
    // would keep the line up after the caller closed.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return master;
}

long status_kb(pid_t pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon makes the whole field name match. From "VmRSS:   5120 kB", atol skips the blanks,
    // stops at the unit and gives 5120.
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

} // namespace

long peak_rss_kb(pid_t pid) { return status_kb(pid, "VmHWM"); }
long rss_kb(pid_t pid) { return status_kb(pid, "VmRSS"); }

Line make_line(const std::string &kind)
{
    Line l;
    if (kind == "listen") {
        int port = 0;
        int probe = listen_loopback(port);
        // Only the port number is kept; the socket must be gone before the door listens on that
        // port itself.
        close(probe);
        l.args = {"--com1=listen:127.0.0.1:" + std::to_string(port)};
        l.connect = [port](Door &d) {
            if (!d.wait_stderr("waiting for a caller"))
                return CallerEnd();
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
                close(fd);
                return CallerEnd();
            }
            return CallerEnd(fd);
        };
    } else if (kind == "connect") {
        int port = 0;
        int listener = listen_loopback(port);
        l.args = {"--com1=connect:127.0.0.1:" + std::to_string(port)};
        l.connect = [listener](Door &) {
            int fd = accept_one(listener);
            close(listener);
            return CallerEnd(fd);
        };
    } else if (kind == "fd" || kind == "stdio") {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        if (kind == "fd") {
            l.args = {"--com1=fd:" + std::to_string(sv[1])};
            l.keep = {sv[1]};
        } else {
            l.args = {"--com1=stdio"};
            l.stdio = sv[1];
        }
        // While a copy of the door's end stays open here, the caller's end sees no end of file
        // when the door exits.
        l.close_after_start = {sv[1]};
        l.connect = [fd = sv[0]](Door &) { return CallerEnd(fd); };
    } else if (kind == "stdio-pty" || kind == "serial") {
        int slave = -1;
        int master = raw_pty(slave);
        if (kind == "serial") {
            l.args = {"--com1=serial:" + std::string(ptsname(master))};
        } else {
            l.args = {"--com1=stdio"};
            l.stdio = slave;
        }
        (kind == "serial" ? l.close_after_greeting : l.close_after_start) = {slave};
        l.connect = [master](Door &) { return CallerEnd(master); };
    } else if (kind == "pty") {
        l.args = {"--com1=pty"};
        l.connect = [](Door &d) {
            if (!d.wait_stderr("terminal on /dev/"))
                return CallerEnd();
            const std::string &e = d.stderr_text();
            size_t at = e.find("/dev/");
            // From "terminal on /dev/pts/3" and a newline this takes "/dev/pts/3"; with no newline
            // yet, substr stops at the end of the text.
            std::string path = e.substr(at, e.find('\n', at) - at);
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios t;
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            return CallerEnd(fd);
        };
    }
    return l;
}

Visit::Visit(const std::string &program, const std::string &kind, const Caller &who,
             std::vector<std::string> extra, bool console)
    : dir(make_node(who)), line(make_line(kind))
{
    std::vector<std::string> args = line.args;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--");
    door = std::make_unique<Door>(program, dir, args, console, line.keep);
    if (line.stdio >= 0)
        door->stdio_on(line.stdio);
    door->start();
    for (int fd : line.close_after_start)
        close(fd);
    caller = line.connect(*door);
    caller.watch(*door);
}

bool Visit::greeted(int ms)
{
    // A failed connect left fd at -1, which gives false at once without waiting.
    bool ok = caller.fd() >= 0 && caller.wait_for(kOptionsShown, ms);
    for (int fd : line.close_after_greeting)
        close(fd);
    // Emptied so the destructor does not close the same numbers again, which may by then belong to
    // other files.
    line.close_after_greeting.clear();
    return ok;
}

Visit::~Visit()
{
    // Closes what is left when greeted was never called.
    for (int fd : line.close_after_greeting)
        close(fd);
}

} // namespace visit
