// The end of a visit as the caller and the BBS see it, with the built game on
// real lines: every way of leaving delivers the caller's last bytes exactly
// before the line closes, and a hang-up keeps the game.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "tests/visits/door_run.h"

namespace {

using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;
const std::string kOptionsShown = "Brought to you by";
const std::string kTryAgain = "Try Again (y/n)? ";

// The line kinds a BBS hands a door, each with the caller's end held here.
struct Line {
    std::vector<std::string> args; // the COM1 option
    std::vector<int> keep;         // descriptors the door inherits
    int stdio = -1;                // the door's standard input and output
    // After the door started: make the caller's end.
    std::function<CallerEnd(Door &)> connect;
    std::vector<int> close_after_start;
    // A pty's master reads an error while no slave is open: the slave stays
    // open here until the door has opened its own.
    std::vector<int> close_after_greeting;
};

int raw_pty(int &slave)
{
    int master = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return master;
}

Line make_line(const std::string &kind)
{
    Line l;
    if (kind == "listen") {
        int port = 0;
        int probe = visit::listen_loopback(port);
        close(probe);
        l.args = {"--com1=listen:127.0.0.1:" + std::to_string(port)};
        l.connect = [port](Door &d) {
            EXPECT_TRUE(d.wait_stderr("waiting for a caller")) << d.stderr_text();
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
            return CallerEnd(fd);
        };
    } else if (kind == "connect") {
        int port = 0;
        int listener = visit::listen_loopback(port);
        l.args = {"--com1=connect:127.0.0.1:" + std::to_string(port)};
        l.connect = [listener](Door &) {
            int fd = visit::accept_one(listener);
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
            EXPECT_TRUE(d.wait_stderr("terminal on /dev/")) << d.stderr_text();
            const std::string &e = d.stderr_text();
            size_t at = e.find("/dev/");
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

// A door on a line, started, with the caller connected.
struct Visit {
    Visit(const std::string &kind, const visit::Caller &who, std::vector<std::string> extra,
          bool console = false)
        : dir(visit::make_node(who)), line(make_line(kind))
    {
        std::vector<std::string> args = line.args;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("--");
        door = std::make_unique<Door>(kGame, dir, args, console, line.keep);
        if (line.stdio >= 0)
            door->stdio_on(line.stdio);
        door->start();
        for (int fd : line.close_after_start)
            close(fd);
        caller = line.connect(*door);
        caller.watch(*door);
    }
    // The options screen has come: the caller is in.
    bool greeted()
    {
        bool ok = caller.wait_for(kOptionsShown);
        for (int fd : line.close_after_greeting)
            close(fd);
        line.close_after_greeting.clear();
        return ok;
    }
    ~Visit()
    {
        for (int fd : line.close_after_greeting)
            close(fd);
    }
    std::string file(const std::string &name) const { return visit::file_text(dir + "/" + name); }

    std::string dir;
    Line line;
    std::unique_ptr<Door> door;
    CallerEnd caller;
};

const std::string kNewPiece = "\x1b[12;12H\xDB\xDB"; // the next piece's preview

// Level 10 over ten rows of rubble, each piece dropped as it comes: the game
// is over in a few seconds, at "Try Again".
void play_short_game(Visit &v)
{
    ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
    v.caller.send(std::string(10, ' ') + "\t" + std::string(10, ' ') + "\r");
    size_t seen = v.caller.received().size();
    for (;;) {
        const int got = v.caller.wait_for_any({kTryAgain, kNewPiece}, 30000, seen);
        ASSERT_GE(got, 0) << ::testing::PrintToString(v.caller.received().substr(seen));
        if (got == 0)
            return;
        seen = v.caller.received().find(kNewPiece, seen) + kNewPiece.size();
        v.caller.send(" ");
    }
}

std::string tail(const std::string &s, size_t n)
{
    return s.size() > n ? s.substr(s.size() - n) : s;
}

const std::string kReturning =
    "\x1b[2J\r\n\x1b[1;35;40mReturning to system, Please wait...      \r\n";

class NoAtTryAgain : public ::testing::TestWithParam<const char *> {};

TEST_P(NoAtTryAgain, TheCallerGetsTheClosingTextBeforeTheLineCloses)
{
    Visit v(GetParam(), visit::Caller(), {});
    play_short_game(v);
    v.caller.send("N");
    ASSERT_TRUE(v.caller.wait_closed());
    EXPECT_EQ(v.door->wait_exit(), 0) << v.door->stderr_text();
    const std::string &got = v.caller.received();
    EXPECT_EQ(tail(got, kReturning.size() + kTryAgain.size() + 4),
              kTryAgain + "\x1b[0m" + kReturning)
        << ::testing::PrintToString(tail(got, 200));
}

INSTANTIATE_TEST_SUITE_P(LineKinds, NoAtTryAgain,
                         ::testing::Values("listen", "connect", "fd", "stdio", "stdio-pty", "pty",
                                           "serial"),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

} // namespace

namespace {

// How the host ends a visit in the middle of a game.
struct Hangup {
    const char *name;
    const char *line;
    bool close_line;          // the caller's end is closed (EOF on the door's side)
    std::vector<int> signals; // then these, in this order
};

void PrintTo(const Hangup &h, std::ostream *os) { *os << h.name; }

class HangupMidGame : public ::testing::TestWithParam<Hangup> {};

// As a BBS does it: the hang-up, then SIGKILL 2 s later. The door must have
// saved the game and the bulletins and be gone before the kill.
TEST_P(HangupMidGame, KeepsTheGameAndEndsBeforeTheKill)
{
    const Hangup &h = GetParam();
    Visit v(h.line, visit::Caller(), {});
    ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
    v.caller.send("\r");
    ASSERT_TRUE(v.caller.wait_for(kNewPiece));
    size_t seen = v.caller.received().find(kNewPiece) + kNewPiece.size();
    v.caller.send(" "); // one piece dropped: the game has a score
    ASSERT_TRUE(v.caller.wait_for(kNewPiece, 20000, seen));
    if (h.close_line)
        v.caller.close();
    for (int sig : h.signals)
        kill(v.door->pid(), sig);
    int code = v.door->wait_exit(2000);
    if (code < 0) {
        kill(v.door->pid(), SIGKILL);
        code = v.door->wait_exit();
    }
    EXPECT_EQ(code, 1) << "the door was still running 2 s after the hang-up";
    EXPECT_NE(v.door->stderr_text().find("CARRIER LOST!!"), std::string::npos)
        << v.door->stderr_text();
    EXPECT_NE(v.file("hiscore.dat").find("TELNET CALLER"), std::string::npos)
        << "the game was not saved";
    EXPECT_NE(v.file("SCORES.TXT").find("TELNET CALLER"), std::string::npos) << "no plain bulletin";
    EXPECT_NE(v.file("SCORES.ANS").find("TELNET CALLER"), std::string::npos) << "no ANSI bulletin";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HangupMidGame,
    ::testing::Values(Hangup{"socket_closed", "listen", true, {}},
                      Hangup{"socket_closed_and_sighup", "connect", true, {SIGHUP}},
                      Hangup{"sighup_then_sigterm", "fd", false, {SIGHUP, SIGTERM}},
                      Hangup{"sigterm", "connect", false, {SIGTERM}},
                      Hangup{"sigint_sigint", "listen", false, {SIGINT, SIGINT}},
                      Hangup{"pty_closed", "stdio-pty", true, {}},
                      Hangup{"pty_closed_and_sighup", "stdio-pty", true, {SIGHUP, SIGTERM}},
                      Hangup{"pipe_closed", "stdio", true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The other ways out, each ending with its own closing text.
struct Leaving {
    const char *name;
    visit::Caller who;
    std::vector<std::string> args;
    std::function<void(Visit &)> act; // after the options screen has come
    bool console = false;
    int exit_code;
    std::string last_bytes;
};

void PrintTo(const Leaving &l, std::ostream *os) { *os << l.name; }

class WaysOut : public ::testing::TestWithParam<Leaving> {};

TEST_P(WaysOut, TheCallerGetsTheLastBytesExactly)
{
    const Leaving &l = GetParam();
    Visit v("listen", l.who, l.args, l.console);
    if (l.act) {
        ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
        l.act(v);
    }
    ASSERT_TRUE(v.caller.wait_closed(60000));
    EXPECT_EQ(v.door->wait_exit(), l.exit_code) << v.door->stderr_text();
    EXPECT_EQ(tail(v.caller.received(), l.last_bytes.size()), l.last_bytes)
        << ::testing::PrintToString(tail(v.caller.received(), 200));
}

visit::Caller with(std::string graphics, std::string parity = "8", int minutes = 60)
{
    visit::Caller c;
    c.graphics = std::move(graphics);
    c.parity = std::move(parity);
    c.minutes = minutes;
    return c;
}

const std::string kAnsiRefusal = "to allow color.  \r\n";
const std::string k7BitRefusal = "to the BBS with 8-bit, no parity settings. \r\n";

INSTANTIATE_TEST_SUITE_P(
    Exits, WaysOut,
    ::testing::Values(
        // Nobody types for five minutes (on the virtual clock, at once).
        Leaving{"keyboard_timeout",
                with("GR"),
                {"--clock=virtual"},
                [](Visit &) {},
                false,
                2,
                "\r\n\x1b[1;35;40m\r\n\aAutomatic disconnect, Keyboard Timeout!"},
        // One minute left: the game's time is up as soon as it starts.
        Leaving{"time_expired",
                with("GR", "8", 0),
                {"--clock=virtual"},
                [](Visit &) {},
                false,
                4,
                "\r\n\x1b[1;35;40m\r\n\a Returning to system, time Expired!"},
        // F8 at the sysop's console.
        Leaving{"sysop_f8",
                with("GR"),
                {},
                [](Visit &v) { v.door->write_console("\x1b[19~"); },
                true,
                3,
                "\r\n\x1b[1;35;40m\r\n\aSysop has requested your return to the board..."},
        Leaving{"no_ansi",
                with("NG"),
                {"--clock=virtual"},
                nullptr,
                false,
                1,
                kAnsiRefusal + "\r\nReturning to system, Please wait...      \r\n"},
        Leaving{"seven_bits",
                with("GR", "7"),
                {"--clock=virtual"},
                nullptr,
                false,
                1,
                k7BitRefusal + "\r\n\x1b[1;35;40mReturning to system, Please wait...      \r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
