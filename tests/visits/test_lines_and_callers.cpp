// Which lines a visit stands on, with the built game: a port the caller is
// not on may end without ending the visit; a start that no caller could
// play, or on a date DOS cannot hold, is refused with what to pass.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/visits/visit_lines.h"

namespace {

using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;
const std::string kNewPiece = "\x1b[12;12H\xDB\xDB"; // the next piece's preview

// COM2 on the door's standard input, /dev/null: its end comes at once. The
// caller on COM1 plays all the same, in real time, and the end of COM2 is
// told by its name on standard error and in the log.
TEST(SidePort, ItsEndIsToldAndTheCallerPlaysOn)
{
    visit::Visit v(kGame, "fd", visit::Caller(), {"--com2=fd:0", "--log=visit.log"});
    ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
    const uint64_t start = visit::monotonic_us();
    v.caller.send("\r");
    ASSERT_TRUE(v.caller.wait_for(kNewPiece)) << ::testing::PrintToString(v.caller.received());
    const size_t seen = v.caller.received().find(kNewPiece) + kNewPiece.size();
    v.caller.send(" "); // a piece dropped: the game goes on
    ASSERT_TRUE(v.caller.wait_for(kNewPiece, 20000, seen));
    // On a clock that ran ahead the game would be over, or the caller timed out.
    EXPECT_EQ(v.caller.received().find("Timeout"), std::string::npos);
    EXPECT_EQ(v.caller.received().find("Try Again"), std::string::npos);
    EXPECT_LT(visit::monotonic_us() - start, 20000000u);
    v.caller.close();
    EXPECT_EQ(v.door->wait_exit(), 1) << v.door->stderr_text();
    const std::string told = "COM2: the line ended (end of input)";
    EXPECT_NE(v.door->stderr_text().find("stakora: " + told), std::string::npos)
        << v.door->stderr_text();
    EXPECT_NE(v.file("visit.log").find(told), std::string::npos) << v.file("visit.log");
    EXPECT_EQ(v.file("visit.log").find("COM1: the line ended"), std::string::npos)
        << "the caller's own line is a lost carrier, not a side port's end";
}

// Starts that are refused before anyone sees a screen: the message says
// what to pass.
struct Refused {
    const char *name;
    std::vector<std::string> env; // NAME=VALUE
    std::vector<std::string> args;
    const char *door32;  // a DOOR32.SYS to write in the node, or nullptr
    std::string message; // found on standard error
};

void PrintTo(const Refused &r, std::ostream *os) { *os << r.name; }

class RefusedStart : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedStart, SaysWhatToPass)
{
    const Refused &r = GetParam();
    const std::string dir = visit::make_node();
    if (r.door32)
        std::ofstream(dir + "/door32.sys", std::ios::binary) << r.door32;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CallerEnd caller(pair[0]);
    std::vector<std::string> args = r.args;
    if (r.door32) {
        args.push_back("--");
        args.insert(args.end(), {"-d", "door32.sys"});
    } else {
        args.insert(args.begin(), "--com1=fd:" + std::to_string(pair[1]));
    }
    for (const std::string &e : r.env)
        ::putenv(const_cast<char *>(e.c_str())); // the child inherits it
    Door door(kGame, dir, args, false, {pair[1]});
    door.start();
    for (const std::string &e : r.env)
        ::unsetenv(e.substr(0, e.find('=')).c_str());
    ::close(pair[1]);
    caller.watch(door);
    EXPECT_EQ(door.wait_exit(), 1) << door.stderr_text();
    EXPECT_NE(door.stderr_text().find(r.message), std::string::npos) << door.stderr_text();
    EXPECT_EQ(caller.received().find("Brought to you by"), std::string::npos);
}

const char *const kLocalDoor32 = "0\n0\n115200\nWWIV\n7\nJohn Doe\nJOHN\n90\n58\n1\n2\n";

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusedStart,
    ::testing::Values(
        Refused{"ClockPastDosDates",
                {"STAKORA_CLOCK=virtual:2100-01-01 00:00:00"},
                {},
                nullptr,
                "STAKORA_CLOCK: bad clock \"virtual:2100-01-01 00:00:00\" (real, virtual or "
                "virtual:YYYY-MM-DD HH:MM:SS, a date DOS can hold: 1980 to 2099)"},
        Refused{"ClockBeforeDosDates",
                {"STAKORA_CLOCK=virtual:1979-12-31 23:59:59"},
                {},
                nullptr,
                "a date DOS can hold: 1980 to 2099"},
        // WWIV's local DOOR32.SYS, no line and no console: nobody could play.
        Refused{"LocalVisitWithoutConsole",
                {},
                {"--clock=virtual"},
                kLocalDoor32,
                "stakora: door32.sys: a local visit and no console: nobody can play it; pass the "
                "caller's line (--com1=fd:N, --com1=stdio, ...) or a console (--console=curses)"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
