// The README's recipes for each BBS, reproduced with the built game: the
// drop file as that BBS writes it, the line as it hands it over (an inherited
// socket, a pty in its default cooked mode, a port or Unix socket the BBS
// listens on) and its hang-up (end of file only, or SIGHUP with the close).
// One door folder serves the nodes: the drop file comes with -d.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "tests/visits/door_run.h"

namespace {

using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;
const std::string kOptionsShown = "Brought to you by";
const std::string kNewPiece = "\x1b[12;12H\xDB\xDB";

void put(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string door32(int comm, int handle, const std::string &alias)
{
    return std::to_string(comm) + "\n" + std::to_string(handle) +
           "\n115200\nSynchronet BBS for Linux Version 3.22a-Linux master/1234567\n7\nJohn Doe\n" +
           alias + "\n90\n58\n1\n2\n";
}

// The 52-line DOOR.SYS the node folder already holds, for another node.
std::string door_sys(const std::string &dir, const std::string &name)
{
    std::string text = visit::file_text(dir + "/DOOR.SYS");
    const std::string was = "TELNET CALLER";
    text.replace(text.find(was), was.size(), name);
    return text;
}

enum class Hangup { EndOfFile, CloseAndSighup };

struct Recipe {
    const char *bbs;
    std::string drop_name; // in the node's folder node3/
    std::function<std::string(const std::string &dir, int handle)> drop;   // its content
    std::function<std::vector<std::string>(const std::string &line)> args; // before "--"
    const char *line; // socket-fd, pty, connect-tcp, connect-unix
    Hangup hangup;
    const char *name; // in the champions table
};

// The line the BBS hands over: `door_side` for the door (-1: none), the
// caller's end, and `target` for the options.
struct Line {
    int door_side = -1;
    int pty_slave = -1;
    std::string target;
    int listener = -1;
    std::string unix_path;
    CallerEnd caller;
};

int tcp_pair(int &door_side)
{
    int port = 0;
    int listener = visit::listen_loopback(port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    door_side = visit::accept_one(listener);
    ::close(listener);
    return fd;
}

class Recipes : public ::testing::TestWithParam<Recipe> {};

TEST_P(Recipes, PlayAndHangUp)
{
    const Recipe &r = GetParam();
    const std::string dir = visit::make_node();
    const std::string door_sys_52 = door_sys(dir, r.name);
    std::filesystem::remove(dir + "/DOOR.SYS"); // stkr.cfg's own file is not there
    std::filesystem::create_directories(dir + "/node3");
    const std::string drop_path = dir + "/node3/" + r.drop_name;

    Line line;
    const std::string how = r.line;
    int caller_fd = -1;
    if (how == "socket-fd") {
        caller_fd = tcp_pair(line.door_side); // the BBS's relay, a blocking TCP socket
        line.target = std::to_string(line.door_side);
    } else if (how == "pty") {
        int master = -1;
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &line.pty_slave, nullptr, nullptr, &ws), 0); // cooked mode
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(line.pty_slave, F_SETFD, FD_CLOEXEC);
        caller_fd = master;
    } else if (how == "connect-tcp") {
        int port = 0;
        line.listener = visit::listen_loopback(port);
        line.target = "127.0.0.1:" + std::to_string(port);
    } else {
        line.unix_path = dir + "/node3.sock";
        line.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", line.unix_path.c_str());
        ASSERT_EQ(::bind(line.listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        ASSERT_EQ(::listen(line.listener, 1), 0);
        line.target = line.unix_path;
    }
    const std::string drop = r.drop ? r.drop(dir, line.door_side) : door_sys_52;
    put(drop_path, drop, 0600);

    // Every recipe keeps a log: not every BBS keeps the door's standard error.
    const std::string log = dir + "/door.log";
    std::vector<std::string> args = r.args(line.target);
    args.push_back("--log=" + log);
    args.push_back("--");
    args.push_back("-d");
    args.push_back(drop_path);
    std::vector<int> keep;
    if (line.door_side >= 0)
        keep.push_back(line.door_side);
    Door door(kGame, dir, args, false, keep);
    if (line.pty_slave >= 0)
        door.stdio_on(line.pty_slave);
    door.start();
    if (line.door_side >= 0)
        ::close(line.door_side);
    if (line.pty_slave >= 0)
        ::close(line.pty_slave);
    if (line.listener >= 0) {
        caller_fd = visit::accept_one(line.listener);
        ::close(line.listener);
    }
    ASSERT_GE(caller_fd, 0) << door.stderr_text();
    CallerEnd caller(caller_fd);
    caller.watch(door);

    ASSERT_TRUE(caller.wait_for(kOptionsShown)) << door.stderr_text();
    caller.send("\x1b[A\r"); // a cursor key first changes nothing; Enter starts
    ASSERT_TRUE(caller.wait_for(kNewPiece)) << door.stderr_text();
    size_t seen = caller.received().rfind(kNewPiece) + kNewPiece.size();
    caller.send("\x1b[D\x1b[B"); // left, and down drops: the game goes on
    ASSERT_TRUE(caller.wait_for(kNewPiece, 20000, seen)) << door.stderr_text();

    if (r.hangup == Hangup::CloseAndSighup) {
        caller.close();
        ::kill(door.pid(), SIGHUP);
    } else {
        caller.close(); // end of file only, no signal
    }
    EXPECT_EQ(door.wait_exit(), 1) << door.stderr_text(); // carrier lost
    EXPECT_EQ(door.stderr_text().find("stakora: "), std::string::npos) << door.stderr_text();
    // The game in progress is kept; the BBS's drop file is as it was.
    EXPECT_NE(visit::file_text(dir + "/SCORES.TXT").find(r.name), std::string::npos);
    EXPECT_EQ(visit::file_text(drop_path), drop);
    const std::string logged = visit::file_text(log);
    const std::string name = r.name;
    const std::string field = name.find(' ') == std::string::npos ? name : '"' + name + '"';
    EXPECT_NE(logged.find(" caller=" + field + " line=remote event=start "), std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" event=end exit=1 cause=\"carrier lost\" used="), std::string::npos)
        << logged;
}

// A stdio door's DOOR32.SYS names descriptor 0, but the door was started
// without --com1=stdio, on the sysop's terminal: refused, not shared.
TEST(RecipeMistakes, HandleOfTheSysopsTerminal)
{
    const std::string dir = visit::make_node();
    put(dir + "/door32.sys", door32(2, 0, "STDIO JOE"));
    Door door(kGame, dir, {"--console=curses", "--", "-d", "door32.sys"}, true);
    door.start();
    EXPECT_EQ(door.wait_exit(), 1) << door.stderr_text();
    EXPECT_NE(
        door.stderr_text().find("stakora: door32.sys: line handle 0: descriptor 0 is the "
                                "sysop's terminal (for a stdio door, start with --com1=stdio)"),
        std::string::npos)
        << door.stderr_text();
}

const Recipe kRecipes[] = {
    {"Synchronet, native socket door with DOOR32.SYS", "door32.sys",
     [](const std::string &, int handle) { return door32(2, handle, "CYBERJOE"); },
     [](const std::string &) { return std::vector<std::string>{}; }, "socket-fd", Hangup::EndOfFile,
     "CYBERJOE"},
    {"Synchronet, stdio door (forkpty, cooked)", "door32.sys",
     [](const std::string &, int) { return door32(2, 15, "STDIO JOE"); },
     [](const std::string &) { return std::vector<std::string>{"--com1=stdio"}; }, "pty",
     Hangup::CloseAndSighup, "STDIO JOE"},
    {"ENiGMA, io: stdio (node-pty, cooked)", "DOOR.SYS", nullptr,
     [](const std::string &) { return std::vector<std::string>{"--com1=stdio"}; }, "pty",
     Hangup::CloseAndSighup, "ENIGMA CALLER"},
    {"ENiGMA, io: socket with {srvPort}", "DOOR.SYS", nullptr,
     [](const std::string &t) { return std::vector<std::string>{"--com1=connect:" + t}; },
     "connect-tcp", Hangup::CloseAndSighup, "SOCKET CALLER"},
    {"Mystic, the raw telnet socket by handle", "DOOR32.SYS",
     [](const std::string &, int handle) { return door32(2, handle, "MYSTIC CALLER"); },
     [](const std::string &t) { return std::vector<std::string>{"--com1=fd:" + t + ",telnet"}; },
     "socket-fd", Hangup::EndOfFile, "MYSTIC CALLER"},
    {"WWIV, a Unix socket to connect to (%Z)", "DOOR32.SYS",
     [](const std::string &, int) { return door32(2, -1, "WWIV CALLER"); },
     [](const std::string &t) { return std::vector<std::string>{"--com1=connect:" + t}; },
     "connect-unix", Hangup::EndOfFile, "WWIV CALLER"},
};

INSTANTIATE_TEST_SUITE_P(Bbs, Recipes, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe> &info) {
                             std::string n;
                             for (const char *p = info.param.bbs; *p && *p != ','; p++)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n + std::to_string(info.index);
                         });

} // namespace
