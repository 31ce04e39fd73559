// "stakora link HOST:PORT": a door that any BBS runs as it runs the door
// itself, and that links its caller to a door server over rlogin: the
// board's secret, the caller's alias from the drop file (read by the door
// library's readers), the terminal's charset; then the bytes both ways
// until either side ends. The BBS's hang-up closes the link at once, so the
// server's node is free in milliseconds whatever the BBS's own rlogin does.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "door/link/dropfiles.h"
#include "serve/serve.h"

namespace serve {

namespace {

// Joins a caller's line to a door server's connection for one visit. linkmain reads the options
// first, then the drop file, because the drop file supplies the line when the options gave none;
// both fill one LinkSettings. It then puts a terminal into raw mode, checks the name, settles the
// charset, connects, sends the handshake and hands the descriptors to relay. The signal handler
// shares g_hangup with relay and hold_last_words, and the word relay returns helps decide whether
// the last screen is held.
const char usage[] =
    "usage: stakora link HOST:PORT [--secret-file=FILE] [--rlogin-order=rfc|name-first]\n"
    "                    [DOOR OPTIONS] [-- [-d] DROPFILE]\n"
    "A door that links the BBS's caller to a door server over rlogin: the secret from\n"
    "FILE (its first line), the caller's alias from the drop file (DOOR32.SYS, DOOR.SYS,\n"
    "... as the door reads them; stkr.cfg's line 2 without one), the charset from\n"
    "--charset1 or a probe of the caller's terminal. The caller's line as the door's:\n"
    "--com1=stdio, --com1=fd:N, --com1=connect:HOST:PORT|/PATH, or DOOR32.SYS's socket\n"
    "handle. Other options of the door are taken and ignored; --log=PATH notes the link\n"
    "and its end.\n";

// in and out start at -1, which means no caller's line yet; read_drop and linkmain test for that.
// connect_bbs makes a second one with just host and port, the two members connect_to reads.
struct LinkSettings {
    std::string host, port, secret, dropfile, charset, log;
    std::string bbs_socket; // --com1=connect:HOST:PORT or :/PATH, the BBS's own socket
    RloginOrder order = RloginOrder::Rfc;
    int in = -1, out = -1;
    bool stdio = false;
};

volatile sig_atomic_t g_hangup = 0;
void hung_up(int) { g_hangup = 1; }

// Sends everything or returns false, in which case part of the bytes may be gone. The caller's
// output may be a socket, a pipe or a terminal: send is tried first, and ENOTSOCK turns that pass
// to write. A short count moves the pointer on and loops; n = 0 succeeds without a call.
bool write_all(int fd, const char *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK) {
            const ssize_t v = ::write(fd, bytes, n);
            if (v <= 0)
                return false;
            bytes += v, n -= size_t(v);
            continue;
        }
        if (w <= 0)
            return false;
        bytes += w, n -= size_t(w);
    }
    return true;
}

bool parse_link_args(int argc, char **argv, LinkSettings &s, std::string &error)
{
    if (argc < 2 || argv[1][0] == '-') {
        error = "the door server's HOST:PORT comes first";
        return false;
    }
    const std::string where = argv[1];
    // The last colon divides, so an IPv6 host keeps its own: "[::1]:513" gives host "[::1]" and
    // port "513", and the brackets come off below because getaddrinfo takes the bare address.
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon + 1 == where.size()) {
        error = "\"" + where + "\" is no HOST:PORT";
        return false;
    }
    s.host = where.substr(0, colon);
    s.port = where.substr(colon + 1);
    if (s.host.size() >= 2 && s.host.front() == '[' && s.host.back() == ']')
        s.host = s.host.substr(1, s.host.size() - 2);
    bool program_args = false;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        const std::string key = a.substr(0, eq),
                          value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (program_args) {
            if (a == "-d" && i + 1 < argc)
                s.dropfile = argv[++i];
            else if (a[0] != '-' && a != "LOCAL")
                s.dropfile = a;
        } else if (a == "--") {
            program_args = true;
        } else if (key == "--secret-file") {
            std::ifstream f(value);
            if (!f || !std::getline(f, s.secret)) {
                error = "--secret-file: cannot read " + value;
                return false;
            }
            if (!s.secret.empty() && s.secret.back() == '\r')
                s.secret.pop_back();
            // rlogin_handshake cuts each field at field_max, so a longer secret would go out
            // shortened.
            if (s.secret.empty() || s.secret.size() > size_t(field_max)) {
                error = "--secret-file: the secret must be 1 to 64 characters";
                return false;
            }
        } else if (key == "--rlogin-order") {
            s.order = value == "name-first" ? RloginOrder::NameFirst : RloginOrder::Rfc;
        } else if (key == "--com1" && value == "stdio") {
            s.in = 0, s.out = 1, s.stdio = true;
        } else if (key == "--com1" && value.rfind("connect:", 0) == 0) {
            // 8 is the length of "connect:". Text from a comma on is dropped; with no comma the
            // count is huge and substr stops at the end of the string.
            s.bbs_socket = value.substr(8, value.find(',') - 8);
        } else if (key == "--com1" && value.rfind("fd:", 0) == 0) {
            const std::string n = value.substr(3, value.find(',') - 3);
            // At most four digits, so stoi cannot overflow: "fd:12,x" gives 12, "fd:12345" is
            // refused.
            if (n.empty() || n.size() > 4 ||
                n.find_first_not_of("0123456789") != std::string::npos) {
                error = "--com1=fd:N takes a descriptor number";
                return false;
            }
            s.in = s.out = std::stoi(n);
        } else if (key == "--charset1") {
            s.charset = value;
        } else if (key == "--log") {
            s.log = value;
        }
        // Other options of the door mean nothing to the link.
    }
    return true;
}

// The drop file's alias (or name) and the DOOR32.SYS handle, read by the
// door library's parsers.
bool read_drop(LinkSettings &s, std::string &alias, std::string &error)
{
    if (s.dropfile.empty()) {
        std::ifstream cfg("stkr.cfg");
        std::string line;
        if (cfg && std::getline(cfg, line) && std::getline(cfg, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            s.dropfile = line;
        }
    }
    if (s.dropfile.empty()) {
        error = "no drop file (-d PATH, or stkr.cfg's line 2)";
        return false;
    }
    const int fd = ::open(s.dropfile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = s.dropfile + ": cannot open the drop file: " + std::strerror(errno);
        return false;
    }
    dropfile_read r;
    const dropfile_kind kind = dropfile_kind_of(s.dropfile.c_str());
    const unsigned size = kind == DROP_PCBOARD ? PCBSYS_IMAGE_SIZE : LINE_IMAGE_SIZE;
    const ssize_t n = ::read(fd, r.image, size);
    ::close(fd);
    if (n < 0) {
        error = s.dropfile + ": cannot read the drop file";
        return false;
    }
    r.image_size = unsigned(n);
    if (kind == DROP_PCBOARD)
        parse_pcboard_sys(r.image, r.image_size, r);
    else
        parse_line_dropfile(r.image, r.image_size, kind, r);
    if (r.rc != LINK_OK) {
        error = s.dropfile + ": " + r.why;
        return false;
    }
    alias = r.fields.fullname;
    // The handle is used when --com1 set no descriptor, so an explicit --com1=stdio or fd:N wins.
    // In DOOR32.SYS type 2 is telnet, where the handle is a socket.
    if (s.in < 0 && r.fields.DOOR32 && r.fields.comm_type == 2 && r.fields.comm_handle >= 0)
        s.in = s.out = r.fields.comm_handle;
    return true;
}

int connect_to(const LinkSettings &s, std::string &error);

// The BBS's socket for a door that connects (ENiGMA's io: socket): a
// Unix socket path or HOST:PORT.
int connect_bbs(const std::string &where, std::string &error)
{
    if (where.rfind('/', 0) == 0) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // A path as long as sun_path is refused too: the zeroed structure must keep one byte for
        // the closing NUL.
        if (where.size() >= sizeof a.sun_path) {
            error = "--com1=connect: the path is too long";
            return -1;
        }
        std::memcpy(a.sun_path, where.c_str(), where.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            error = "cannot connect to the BBS at " + where + ": " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    const size_t colon = where.rfind(':');
    LinkSettings bbs;
    bbs.host = colon == std::string::npos ? "127.0.0.1" : where.substr(0, colon);
    bbs.port = colon == std::string::npos ? where : where.substr(colon + 1);
    return connect_to(bbs, error);
}

int connect_to(const LinkSettings &s, std::string &error)
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(s.host.c_str(), s.port.c_str(), &hints, &found) != 0) {
        error = "cannot find " + s.host;
        return -1;
    }
    int fd = -1;
    // Tries the addresses in getaddrinfo's order until one connects. A failed socket is closed and
    // fd set back to -1, which keeps the loop going.
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        error = "cannot connect to " + s.host + " port " + s.port + ": " + std::strerror(errno);
    return fd;
}

// The caller's bytes to the server and back until either side ends; the
// BBS's end (end of file, an error, SIGHUP) closes the link at once.
const char *relay(int in, int out, int server, bool &typed)
{
    char buf[16384];
    bool answered = false; // the server's first byte: NUL taken, byte 1 refused
    for (;;) {
        pollfd p[2] = {{in, POLLIN, 0}, {server, POLLIN, 0}};
        // Looked at on each pass: a signal makes poll fail with EINTR, and the continue below
        // leads back here.
        if (g_hangup)
            return "hang-up";
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return "error";
        }
        // Any event counts, not just POLLIN: after POLLHUP or POLLERR it is the read that tells
        // whether the line has ended.
        if (p[0].revents) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n <= 0)
                return "hang-up";
            typed = true;
            if (!write_all(server, buf, size_t(n)))
                return "server";
        }
        if (p[1].revents) {
            const ssize_t n = ::read(server, buf, sizeof buf);
            if (n <= 0)
                return "server";
            // Applies to the first read alone; a 0 or 1 later on is the door's data. A first read
            // of NUL and "Hello", 6 bytes, passes 5 on, and a lone NUL passes none, which
            // write_all accepts.
            const size_t skip = !answered && (buf[0] == 0 || buf[0] == 1);
            answered = true;
            if (!write_all(out, buf + skip, size_t(n) - skip))
                return "hang-up";
        }
    }
}

// The server's last words (busy, refused) before the caller pressed a key:
// a BBS that redraws its menu at once would wipe them, so the caller's line
// stays until a key, the hang-up or a few seconds.
void hold_last_words(int in)
{
    // Waits in steps of 100 ms, up to 50 of them, so that g_hangup is seen soon. Any result but a
    // timeout ends the wait: a key, a closed line or a signal. The key is left unread.
    pollfd p{in, POLLIN, 0};
    const long until = 5000;
    for (long waited = 0; waited < until && !g_hangup; waited += 100)
        if (::poll(&p, 1, 100) != 0)
            return;
}

} // namespace

int linkmain(int argc, char **argv, const char *log_path)
{
    // Stops at "--", so a -h among the door's arguments is not taken as a call for help.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--"); i++)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
    LinkSettings s;
    if (log_path)
        s.log = log_path;
    std::string error, alias;
    if (!parse_link_args(argc, argv, s, error) || !read_drop(s, alias, error)) {
        std::fprintf(stderr, "stakora link: %s\n", error.c_str());
        return 1;
    }
    log_to(s.log, "link");
    if (!s.bbs_socket.empty()) {
        s.in = s.out = connect_bbs(s.bbs_socket, error);
        if (s.in < 0) {
            std::fprintf(stderr, "stakora link: %s\n", error.c_str());
            return 1;
        }
    }
    if (s.in < 0) {
        std::fprintf(stderr, "stakora link: no caller's line (--com1=stdio, --com1=fd:N, or "
                             "DOOR32.SYS with a socket handle)\n");
        return 1;
    }
    std::string cause, text;
    const std::string caller = caller_name(alias, cause, text);
    // The three signals set a flag instead of ending the process, so the terminal can be restored
    // and the end noted. SIGPIPE is ignored because the write branch of write_all has no
    // MSG_NOSIGNAL; a broken pipe then comes back as an error.
    struct sigaction sa {};
    sa.sa_handler = hung_up;
    for (int sig : {SIGHUP, SIGTERM, SIGINT})
        ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    termios saved{};
    // False for a pipe or a file, where tcgetattr fails. Raw mode passes keys on one by one,
    // without echo, and Ctrl-C as a byte for the server.
    const bool tty = s.stdio && ::tcgetattr(0, &saved) == 0;
    if (tty) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(0, TCSANOW, &raw);
    }
    // Every return from here on goes through this, or the BBS would get its terminal back in raw
    // mode.
    auto finish = [&](int code) {
        if (tty)
            ::tcsetattr(0, TCSANOW, &saved);
        return code;
    };
    // An empty result is caller_name's refusal. text goes to the caller, cause and the name as it
    // came go to the log, and the server is not contacted.
    if (caller.empty()) {
        const std::string line = text + "\r\n";
        write_all(s.out, line.data(), line.size());
        note(field("caller", alias) + " event=refused cause=" + cause);
        return finish(1);
    }
    // The charset: the door's option, else the caller's terminal answers.
    std::string charset = s.charset;
    // Anything but these two names, an empty string or "auto" included, leads to the probe. It
    // runs before the connect, so a slow terminal does not use up the server's time for the
    // handshake.
    if (charset != "utf8" && charset != "cp437") {
        std::string rest;
        const TermCharset cs = probe_charset(s.in, s.out, 800, rest);
        charset = cs == TermCharset::Utf8 ? "utf8" : "cp437";
    }
    const int server = connect_to(s, error);
    if (server < 0) {
        const std::string line = "The door server cannot be reached.\r\n";
        write_all(s.out, line.data(), line.size());
        note(field("caller", caller) + " event=error " + field("message", error));
        return finish(1);
    }
    const bool name_first = s.order == RloginOrder::NameFirst;
    // With secret "abc", caller "Ann" and charset utf8, rfc order gives NUL, abc, NUL, Ann, NUL,
    // utf8/38400, NUL; name-first swaps the first two fields. The server must be set to the same
    // order.
    const std::string handshake = rlogin_handshake(
        name_first ? caller : s.secret, name_first ? s.secret : caller, charset + "/38400");
    write_all(server, handshake.data(), handshake.size());
    note(field("caller", caller) + " event=link " + field("to", s.host + ":" + s.port) +
         " charset=" + charset);
    bool typed = false;
    const char *end = relay(s.in, s.out, server, typed);
    // The server's node ends with this close, whatever the BBS does next.
    ::shutdown(server, SHUT_RDWR);
    ::close(server);
    note(field("caller", caller) + " event=end " + field("by", end));
    // The connection is closed by now, so the wait does not hold the server. A caller who typed
    // anything gets the BBS back at once.
    if (!std::strcmp(end, "server") && !typed)
        hold_last_words(s.in);
    return finish(0);
}

} // namespace serve
