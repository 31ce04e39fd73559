// The end of a visit as the caller and the BBS see it, with the built game on
// real lines: every way of leaving delivers the caller's last bytes exactly
// before the line closes, and a hang-up keeps the game.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include <functional>
#include <memory>

#include "tests/visits/visit_lines.h"

namespace {

const std::string kGame = STAKORA_BIN;
const std::string kTryAgain = "Try Again (y/n)? ";

// A door on a line, started, with the caller connected.
struct Visit : visit::Visit {
    Visit(const std::string &kind, const visit::Caller &who, std::vector<std::string> extra,
          bool console = false)
        : visit::Visit(kGame, kind, who, std::move(extra), console)
    {
        EXPECT_GE(caller.fd(), 0) << door->stderr_text();
    }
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

// The log's end line gives the visit's games and the best one, as the
// champions table has it.
TEST(VisitEndLine, HoldsTheGamesAndTheBestResult)
{
    const std::string log = ::testing::TempDir() + "visit_end_results.log";
    std::remove(log.c_str());
    Visit v("listen", visit::Caller(), {"--log=" + log});
    play_short_game(v);
    v.caller.send("Y");
    play_short_game(v);
    v.caller.send("N");
    ASSERT_TRUE(v.caller.wait_closed());
    EXPECT_EQ(v.door->wait_exit(), 0) << v.door->stderr_text();
    const std::string text = visit::file_text(log);
    const size_t at = text.rfind("event=end ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string end = text.substr(at);
    const std::string table = v.file("hiscore.dat");
    ASSERT_GE(table.size(), 40u);
    const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<uint8_t>(table[i])); };
    const unsigned score = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    const unsigned rows = byte(4) | byte(5) << 8, level = byte(6);
    EXPECT_GT(score, 0u);
    const std::string want = "games=2 best_score=" + std::to_string(score) +
                             " best_level=" + std::to_string(level) +
                             " best_rows=" + std::to_string(rows) + "\n";
    EXPECT_EQ(end.substr(end.find("games=")), want) << end;
    std::remove(log.c_str());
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
