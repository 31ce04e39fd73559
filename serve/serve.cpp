// "stakora serve": the door server's command, offered to the platform's main
// as a host tool.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "serve/settings.h"

namespace serve {

namespace {

// Prepares one run of the server command and passes control on. servemain reads the settings,
// checks that there is a connection to serve, makes the data folder and its subfolders, and opens
// the log. Then it either enters listen_for_callers, which forks for each connection, or calls
// take_connection for the one on descriptor 0. Its own errors come before the log is opened and go
// to standard error.
const char usage[] =
    "usage: stakora serve [--telnet|--rlogin] [--boards=FILE] [--nodes=N] [--proxy-from=ADDR,...]\n"
    "                     [--busy-text=FILE] [--log=FILE] [--listen=ADDR:PORT] [OPTIONS] DATA\n"
    "One node of the door for each caller: the connection on standard input (systemd's\n"
    "Accept=yes, inetd), or every connection to --listen. DATA is the door folder (the\n"
    "champions table and bulletins, nodes/ and locks/ for the visits).\n"
    "  --telnet              the callers are telnet clients (the door negotiates)\n"
    "  --rlogin              boards link their callers over rlogin; needs --boards\n"
    "  (neither)             a raw line, as websockify passes the web page's bytes\n"
    "  --boards=FILE         who may call: one board a line, NAME ADDRESS[,ADDRESS...]|any\n"
    "                        [SECRET] (# comments); the secret comes in the rlogin handshake\n"
    "  --rlogin-order=rfc|name-first  rfc: client user the secret, server user the caller;\n"
    "                        name-first: the caller first, the secret second (game servers)\n"
    "  --nodes=N             nodes 1 to N at once (default 255, at most 999)\n"
    "  --busy-text=FILE      what a caller beyond the nodes reads (text or ANSI)\n"
    "  --proxy-from=ADDR,... load balancers whose PROXY header (v1, v2) names the caller\n"
    "  --per-address=N       connections at once from one address (default 32)\n"
    "  --handshakes-per-address=N  handshakes in progress from one address (default 4)\n"
    "  --handshake-seconds=N the time for the PROXY header and the handshake (default 5)\n"
    "  --charset=cp437|utf8|auto  the door's --charset1 (rlogin: auto, by the terminal\n"
    "                        type or a probe)\n"
    "  --bbs-name=TEXT       the name on the options screen (default Stakora)\n"
    "  --caller=NAME         the name every telnet or web caller plays under (Guest)\n"
    "  --minutes=N           minutes per visit (default 60)\n"
    "  --log=FILE            one line per connection and per visit's end, and the door's log\n"
    "  --log-client-user     the rlogin client user in the log (never a board's secret)\n"
    "  --listen=ADDR:PORT    accept the callers itself (repeatable)\n"
    "Exit code: the door's; 0 when all nodes were busy; 1 for a refused call or setting.\n";

// This program, which is the door too.
std::string self_path()
{
    char path[PATH_MAX];
    // readlink adds no closing NUL, so the string is built from the count n. An empty result means
    // the link could not be read.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : "";
}

bool is_socket(int fd)
{
    struct stat st {};
    // A failed fstat, as on a closed descriptor, counts as no socket.
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

// Help is looked for before the settings are parsed, so it is printed even beside a wrong option.
int servemain(int argc, char **argv, const char *log_path)
{
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
    Settings s;
    if (log_path)
        s.log = log_path;
    std::string error;
    if (!parse_settings(argc, argv, s, error)) {
        std::fprintf(stderr, "stakora serve: %s\n", error.c_str());
        return 1;
    }
    s.program = self_path();
    // Without --listen, descriptor 0 must be the caller's socket; a plain start from a shell ends
    // here, before any folder is made.
    if (s.listen.empty() && !is_socket(0)) {
        std::fprintf(stderr,
                     "stakora serve: standard input is not a connection "
                     "(StandardInput=socket, systemd-socket-activate --inetd, or --listen)\n");
        return 1;
    }
    ::mkdir(s.data.c_str(), 0755);
    ::mkdir((s.data + "/nodes").c_str(), 0755);
    ::mkdir((s.data + "/locks").c_str(), 0755);
    char real[PATH_MAX];
    // The results of mkdir are not looked at, as the folders may exist already; this test tells
    // whether nodes is there and can be written.
    if (!::realpath(s.data.c_str(), real) || ::access((s.data + "/nodes").c_str(), W_OK) != 0) {
        std::fprintf(stderr, "stakora serve: cannot create %s/nodes\n", s.data.c_str());
        return 1;
    }
    // Absolute from here on, so the path still holds after a change of the working folder.
    s.data = real;
    log_to(s.log, "serve");
    // Started for a single connection, there is no listening loop to report to: -1 stands where
    // that loop passes its report socket, and nullptr where it passes the caller's address.
    if (!s.listen.empty())
        return listen_for_callers(s);
    return take_connection(s, true, -1, nullptr);
}

} // namespace serve
