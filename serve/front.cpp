// One connection from its first byte to the door: who it is (the PROXY
// header of a listed proxy, the address against the boards), the limits,
// the rlogin handshake, a node number, the visit's folder; then the door.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serve/settings.h"

namespace serve {

namespace {

long now_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

void send_all(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(1, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// The connection's bytes seen but not taken (MSG_PEEK), waiting until
// `deadline` for more than `have` of them. False at the end, an error or
// the deadline.
bool peek_more(size_t have, long deadline, std::string &seen)
{
    for (;;) {
        const long left = deadline - now_ms();
        if (left <= 0)
            return false;
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char buf[proxy_header_max];
        const ssize_t n = ::recv(0, buf, sizeof buf, MSG_PEEK);
        if (n <= 0)
            return false;
        if (size_t(n) > have) {
            seen.assign(buf, size_t(n));
            return true;
        }
        // Nothing new yet: the rest of a segment is on its way.
        ::usleep(2000);
    }
}

void take_bytes(size_t n)
{
    char buf[proxy_header_max];
    while (n > 0) {
        const ssize_t got = ::recv(0, buf, n < sizeof buf ? n : sizeof buf, 0);
        if (got <= 0)
            return;
        n -= size_t(got);
    }
}

// What came is read (for a moment) before the close, so that the close
// does not reset the connection and throw the refusal away unread.
void close_gently()
{
    ::shutdown(1, SHUT_WR);
    const long deadline = now_ms() + 200;
    char buf[4096];
    for (int i = 0; i < 64; i++) {
        const long left = deadline - now_ms();
        pollfd p{0, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0 || ::read(0, buf, sizeof buf) <= 0)
            return;
    }
}

struct Call {
    std::string from; // the caller's address as the log shows it, "" for none
    Address address;
    bool has_address = false;
    const Board *board = nullptr;
    std::string caller, terminal, client_user;
};

// "caller=NAME " once the caller has a name.
std::string who(const Call &c) { return c.caller.empty() ? "" : field("caller", c.caller) + " "; }

std::string where(const Settings &s, const Call &c)
{
    std::string f = " " + field("from", c.from.empty() ? "local" : c.from);
    if (c.board)
        f += " " + field("board", c.board->name);
    if (s.log_client_user && !c.client_user.empty() && (!c.board || c.board->secret.empty()))
        f += " " + field("client_user", c.client_user);
    return f;
}

int refuse(const Settings &s, const Call &c, const std::string &cause, const std::string &text)
{
    // As rlogind does: byte 1 and a line.
    send_all((s.mode == Mode::Rlogin ? "\1" : "") + text + "\r\n");
    note(who(c) + "event=refused cause=" + cause + where(s, c));
    close_gently();
    return 1;
}

// The PROXY header of a listed proxy: the caller's address in place of the
// proxy's. 1 for a call, 0 for the proxy's own check, -1 refused.
int take_proxy_header(const Settings &s, Call &c, long deadline)
{
    std::string seen;
    for (;;) {
        if (!peek_more(seen.size(), deadline, seen)) {
            if (seen.empty()) {
                note("event=check" + where(s, c)); // a health check's bare connect
                return 0;
            }
            refuse(s, c, "proxy-header", "The connection's PROXY header was not understood.");
            return -1;
        }
        const ProxyHeader h =
            parse_proxy_header(reinterpret_cast<const uint8_t *>(seen.data()), seen.size());
        if (h.state == ProxyHeader::More)
            continue;
        if (h.state == ProxyHeader::Bad) {
            refuse(s, c, "proxy-header", "The connection's PROXY header was not understood.");
            return -1;
        }
        take_bytes(h.length);
        if (h.local) {
            note("event=check" + where(s, c));
            return 0;
        }
        c.address = h.source;
        c.from = address_text(h.source);
        return 1;
    }
}

// The handshake's fields into c; false after a refusal.
bool take_rlogin_handshake(const Settings &s, Call &c, long deadline, const Board *&board)
{
    RloginReader reader;
    std::string seen;
    const std::string not_understood = "The rlogin handshake was not understood.";
    const std::vector<const Board *> candidates = boards_for(s.boards, c.address);
    c.board = candidates.size() == 1 ? candidates[0] : nullptr;
    while (reader.state() == RloginReader::More) {
        if (!peek_more(0, deadline, seen)) {
            refuse(s, c, "handshake", not_understood);
            return false;
        }
        size_t used = 0;
        reader.feed(reinterpret_cast<const uint8_t *>(seen.data()), seen.size(), used);
        take_bytes(used);
    }
    if (reader.state() == RloginReader::Bad) {
        refuse(s, c, "handshake", not_understood);
        return false;
    }
    const bool name_first = s.order == RloginOrder::NameFirst;
    const std::string &name = name_first ? reader.client_user() : reader.server_user();
    const std::string &secret = name_first ? reader.server_user() : reader.client_user();
    c.client_user = reader.client_user();
    c.terminal = reader.terminal();
    // The board: one whose secret came (every one compared), else one
    // listed without a secret.
    const Board *by_secret = nullptr, *open = nullptr;
    for (const Board *b : candidates) {
        if (b->secret.empty()) {
            if (!open)
                open = b;
        } else if (same_secret(b->secret, secret) && !by_secret) {
            by_secret = b;
        }
    }
    board = by_secret ? by_secret : open;
    if (!board) {
        c.client_user.clear();
        refuse(s, c, "secret", "This door server does not know the board's secret.");
        return false;
    }
    c.board = board;
    std::string cause, text;
    c.caller = caller_name(name, cause, text);
    if (c.caller.empty()) {
        c.caller = name; // shown harmless in the log
        refuse(s, c, cause, text);
        return false;
    }
    return true;
}

std::string lock_file(const Settings &s, const char *name) { return s.data + "/locks/" + name; }

// Slots of one address: a bucket of its hash, `count` slots wide.
long address_bucket(const Address &a)
{
    unsigned h = 2166136261u;
    for (int i = 0; i < (a.v6 ? 16 : 4); i++)
        h = (h ^ a.bytes[i]) * 16777619u;
    return long(h % 65536u);
}

std::string door_charset(const Settings &s, const Call &c)
{
    if (s.charset != "auto" || s.mode != Mode::Rlogin)
        return s.charset;
    // A plain "ansi" is what gateways send for every terminal: it proves
    // nothing, and the probe decides (CP437 without an answer).
    TermCharset cs = charset_of_terminal(c.terminal);
    const std::string type = c.terminal.substr(0, c.terminal.find('/'));
    if (cs == TermCharset::Unknown || type == "ansi" || type == "ANSI") {
        std::string rest;
        const TermCharset probed = probe_charset(0, 1, s.probe_ms, rest);
        cs = probed == TermCharset::Unknown ? TermCharset::Cp437 : probed;
    }
    return cs == TermCharset::Utf8 ? "utf8" : "cp437";
}

std::vector<std::string> door_args(const Settings &s, const std::string &charset)
{
    std::vector<std::string> a = {s.program};
    a.push_back(s.mode == Mode::Telnet ? "--com1=fd:0,telnet" : "--com1=fd:0");
    a.push_back("--console=none");
    if (!charset.empty())
        a.push_back("--charset1=" + charset);
    if (!s.log.empty())
        a.push_back("--log=" + s.log);
    a.push_back("--");
    return a;
}

[[noreturn]] void exec_door(const std::vector<std::string> &args, const std::string &folder)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (::chdir(folder.c_str()) != 0)
        ::_exit(1);
    // Standard output is the connection too: only the door's line may reach it.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0 && null != 1) {
        ::dup2(null, 1);
        ::close(null);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

pid_t g_door = -1;
void pass_on(int sig)
{
    if (g_door > 0)
        ::kill(g_door, sig);
}

} // namespace

std::string end_fields(int status, int &code)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        code = 128 + sig;
        const char *name = sigabbrev_np(sig);
        return std::string("signal=") + (name ? name : std::to_string(sig).c_str());
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return "code=" + std::to_string(code);
}

int take_connection(const Settings &s, bool wait, int report, const Address *accepted)
{
    const long start = now_ms();
    const long deadline = start + s.handshake_ms;
    Call c;
    if (accepted) {
        c.address = *accepted;
        c.has_address = true;
    } else if (!(c.has_address = peer_of(0, c.address)) && errno == ENOTCONN) {
        return 0; // gone before a word (a balancer's bare check)
    }
    if (c.has_address)
        c.from = address_text(c.address);
    bool proxied = false;
    for (const Address &p : s.proxies)
        proxied = proxied || (c.has_address && p == c.address);
    if (proxied) {
        const int r = take_proxy_header(s, c, deadline);
        if (r <= 0) {
            close_gently();
            return r == 0 ? 0 : 1;
        }
    }
    // A stranger hears so at once, before anything it sent is read.
    if (s.boards_given && boards_for(s.boards, c.address).empty())
        return refuse(s, c, "stranger",
                      "This door server takes calls from its linking boards only.");

    int connection_fd = -1, handshake_fd = -1, slot = 0;
    if (c.has_address) {
        const long bucket = address_bucket(c.address);
        connection_fd =
            take_slot(lock_file(s, "addresses.lock"), bucket * 4096, s.per_address, slot);
        if (connection_fd < 0)
            return refuse(s, c, "too-many", "Too many calls from this address at once.");
        handshake_fd = take_slot(lock_file(s, "handshakes.lock"), bucket * 64, s.handshakes, slot);
        if (handshake_fd < 0)
            return refuse(s, c, "too-many-handshakes", "Too many calls from this address at once.");
    }
    const Board *board = nullptr;
    if (s.mode == Mode::Rlogin) {
        if (!take_rlogin_handshake(s, c, deadline, board))
            return 1;
    } else {
        c.caller = s.caller;
        std::vector<const Board *> b = boards_for(s.boards, c.address);
        c.board = b.empty() ? nullptr : b[0];
    }
    if (handshake_fd >= 0)
        ::close(handshake_fd);

    int node = 0;
    const int node_fd = take_slot(lock_file(s, "nodes.lock"), 1, s.nodes, node);
    if (node_fd < 0) {
        // The web page learns "busy" from a private OSC sequence, whatever
        // the sysop's text says.
        const std::string signal = s.mode == Mode::Rlogin ? std::string(1, '\0')
                                   : s.mode == Mode::Raw  ? "\x1b]7717;busy\x07"
                                                          : "";
        send_all(signal + s.busy_text);
        note(who(c) + "event=busy nodes=" + std::to_string(s.nodes) + where(s, c));
        close_gently();
        return 0;
    }
    node += 1;
    if (s.mode == Mode::Rlogin)
        send_all(std::string(1, '\0')); // the handshake is taken: what follows is the door's
    const std::string charset = door_charset(s, c);

    Visit v;
    v.node = node;
    v.caller = c.caller;
    v.user_record = user_record_of(s.data, c.caller);
    v.minutes = s.minutes;
    v.bbs_name = s.bbs_name;
    std::string error;
    const std::string folder = make_visit_folder(s.data, v, error);
    if (folder.empty()) {
        note("event=error " + field("message", error));
        return 1;
    }
    const char *kind = s.mode == Mode::Rlogin   ? "rlogin"
                       : s.mode == Mode::Telnet ? "telnet"
                                                : "web";
    std::string fields = "node=" + std::to_string(node) + " " + who(c);
    note(fields + "event=" + kind + where(s, c) +
         (s.mode == Mode::Rlogin ? " " + field("terminal", c.terminal) : "") +
         (charset.empty() ? "" : " charset=" + charset) + " user=" + std::to_string(v.user_record));
    const std::vector<std::string> args = door_args(s, charset);
    if (!wait) {
        const std::string line = std::to_string(::getpid()) + " " + folder + "\t" + fields;
        if (report >= 0) {
            ::send(report, line.data(), line.size(), MSG_NOSIGNAL);
            ::close(report);
        }
        exec_door(args, folder);
    }
    g_door = ::fork();
    if (g_door == 0)
        exec_door(args, folder);
    // The door alone holds the connection, the node and the address's slot.
    ::close(node_fd);
    if (connection_fd >= 0)
        ::close(connection_fd);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::close(null);
    int status = 0, code = 1;
    if (g_door > 0) {
        struct sigaction sa {};
        sa.sa_handler = pass_on;
        for (int sig : {SIGHUP, SIGTERM, SIGINT})
            ::sigaction(sig, &sa, nullptr);
        while (::waitpid(g_door, &status, 0) < 0 && errno == EINTR) {
        }
        note(fields + "event=end " + end_fields(status, code));
    } else {
        note(fields + "event=error message=\"the door could not start\"");
    }
    remove_folder(folder);
    return code;
}

} // namespace serve
