// Starts as today's BBSes make them: DOOR32.SYS with the caller's socket
// handed over by descriptor, the drop file named on the command line, and
// what a refused start-up tells the BBS's log (standard error, --log).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "tests/scenarios/game_nodes.h"

namespace {

using namespace node;
using scenario::caller_sends;
using scenario::Result;

using doorsys::put;

// DOOR32.SYS as a Linux BBS writes it: LF line ends, the software's name on
// line 4.
std::string door32(int comm, int handle, const std::string &alias = "CYBERJOE", int emulation = 1)
{
    return std::to_string(comm) + "\n" + std::to_string(handle) +
           "\n115200\nSynchronet BBS for Linux Version 3.22a \n7\nJohn Quincy Doe\n" + alias +
           "\n90\n58\n" + std::to_string(emulation) + "\n2\n";
}

// A node folder whose stkr.cfg names DOOR32.SYS.
std::string door32_node(const std::string &content)
{
    std::string dir = make();
    put(dir + "/stkr.cfg", "Scenario BBS\ndoor32.sys\nSCORES.TXT\nSCORES.ANS\n");
    put(dir + "/door32.sys", content);
    return dir;
}

// Reads from `fd` until `text` has come (the door's bytes so far in `seen`);
// false on end of file or after ten seconds without it.
bool read_until(int fd, const std::string &text, std::string &seen)
{
    for (int i = 0; i < 1000 && seen.find(text) == std::string::npos; i++) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

void write_all(int fd, const std::string &s)
{
    ssize_t n = ::write(fd, s.data(), s.size());
    EXPECT_EQ(n, static_cast<ssize_t>(s.size()));
}

// The BBS's side of a socket door: the caller plays one short game.
void plays_one_game(int fd, std::string &seen)
{
    if (!read_until(fd, options_ready, seen))
        return;
    write_all(fd, "\r");
    if (!read_until(fd, new_piece, seen))
        return;
    write_all(fd, "\x1b[D\x1b");
    if (!read_until(fd, try_again, seen))
        return;
    write_all(fd, "n");
    // The door's last words, then the BBS hangs up as a caller would.
    if (read_until(fd, "Returning to system, Please wait...      \r\n", seen))
        ::shutdown(fd, SHUT_WR);
}

TEST(BbsStart, Door32HandleBecomesTheLine)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const int handle = sv[1];
    std::string dir = door32_node(door32(2, handle));
    scenario::Scenario s = game(dir, {}, {});
    s.cfg.com[0].backend = pc::LineKind::None; // no option maps COM1
    s.cfg.clock = pc::ClockKind::Real;
    scenario::Running door = scenario::start(s);
    ::close(sv[1]); // the door's end is the door's alone: the BBS reads to the end
    scenario::Helper bbs([fd = sv[0]] {
        std::string seen;
        plays_one_game(fd, seen);
        return seen;
    });
    ::close(sv[0]);
    Result r = scenario::finish(door);
    std::string seen = bbs.result();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text << r.screen;
    EXPECT_NE(seen.find(try_again), std::string::npos);
    EXPECT_NE(seen.find("Returning to system"), std::string::npos); // the last words arrive
    // The alias is the name in the table; the file the BBS wrote is unchanged.
    ASSERT_EQ(saved_champions(dir).size(), 1u);
    EXPECT_EQ(saved_champions(dir)[0].name, "CYBERJOE");
    EXPECT_EQ(file(dir + "/door32.sys"), door32(2, handle));
}

struct Door32HandlesAndOptionsCase {
    const char *what;
    std::string content;
    bool com1_mapped; // an option maps COM1 (the in-process caller)
    int exit_code;
    const char *screen; // on the local screen (or standard error, for the platform's)
    const char *diagnostic;
};
const Door32HandlesAndOptionsCase Door32HandlesAndOptions_cases[] = {
    {"an option wins over the handle", door32(2, 999), true, 0, nullptr, nullptr},
    {"a stdio door's handle -1 with the option", door32(2, -1), true, 0, nullptr, nullptr},
    {"a stdio door's comm type 0 with the option: the caller is on it", door32(0, -1), true, 0,
     nullptr, nullptr},
    {"a handle that is no open descriptor", door32(2, 999), false, 1,
     "ERROR: line handle 999 of DOOR32.SYS: descriptor 999 is not open",
     "stakora: door32.sys: line handle 999: descriptor 999 is not open\n"},
    {"no handle and no option", door32(2, -1), false, 1, "COM1 (port 3F8h) is not mapped", nullptr},
    {"emulation 0 is refused as a caller without ANSI", door32(2, -1, "CYBERJOE", 0), true, 1,
     "makes use of ANSI.SYS graphics",
     "stakora: door32.sys: the caller has no ANSI graphics; the game needs them\n"},
};

class Door32HandlesAndOptions : public ::testing::TestWithParam<Door32HandlesAndOptionsCase> {};

TEST_P(Door32HandlesAndOptions, Case)
{
    const Door32HandlesAndOptionsCase &c = GetParam();
    std::string dir = door32_node(c.content);
    std::vector<pc::ScriptStep> script;
    if (c.com1_mapped)
        script = {caller_sends("\x1b", options_ready), caller_sends("n", try_again)};
    scenario::Scenario s = game(dir, {}, script);
    if (!c.com1_mapped)
        s.cfg.com[0].backend = pc::LineKind::None;
    Result r = scenario::run(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
    if (c.screen) {
        EXPECT_NE((r.screen + r.stderr_text).find(c.screen), std::string::npos)
            << r.screen << r.stderr_text;
    }
    if (c.diagnostic) {
        EXPECT_NE(r.stderr_text.find(c.diagnostic), std::string::npos) << r.stderr_text;
    }
    if (c.exit_code == 0) {
        EXPECT_NE(r.caller.find(options_ready), std::string::npos);
    }
    EXPECT_EQ(file(dir + "/door32.sys"), c.content);
}

INSTANTIATE_TEST_SUITE_P(BbsStart, Door32HandlesAndOptions,
                         ::testing::ValuesIn(Door32HandlesAndOptions_cases), test_names::case_name);

// DOOR.SYS naming a port that nothing maps: the message names its base.
TEST(BbsStart, UnmappedPortNamesItsBase)
{
    std::string dir = make();
    std::string text = file(dir + "/DOOR.SYS");
    text.replace(0, 5, "COM2:");
    put(dir + "/DOOR.SYS", text);
    Result r = scenario::run(game(dir, {}, {}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find("COM2 (port 2F8h) is not mapped: start with --com2="),
              std::string::npos)
        << r.stderr_text;
}

// One door folder for every node: -d names the node's drop file.
TEST(BbsStart, DropFileOnTheCommandLine)
{
    std::string dir = make();
    std::filesystem::remove(dir + "/DOOR.SYS"); // what stkr.cfg names is not there
    std::filesystem::create_directories(dir + "/node2");
    put(dir + "/node2/door32.sys", door32(2, -1, "NODE TWO"));
    put(dir + "/node3.sys", file(dir + "/GENERIC.SYS"));
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int exit_code;
        const char *diagnostic;
    } const cases[] = {
        {"-d with a node's folder", {"-d", dir + "/node2/door32.sys"}, 0, nullptr},
        {"-d with a relative path", {"-d", "node2/door32.sys"}, 0, nullptr},
        {"-d without a path", {"-d"}, 1, "stakora: -d needs the drop file's path\n"},
        {"-d naming a missing file",
         {"-d", "node9/DOOR32.SYS"},
         1,
         "stakora: node9/DOOR32.SYS: cannot open the drop file: no such folder\n"},
        {"without -d, stkr.cfg's file",
         {},
         1,
         "stakora: DOOR.SYS: cannot open the drop file: no such file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pc::ScriptStep> script = {caller_sends("\x1b", options_ready),
                                              caller_sends("n", try_again)};
        Result r = scenario::run(game(dir, c.args, script));
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
        if (c.diagnostic) {
            EXPECT_NE(r.stderr_text.find(c.diagnostic), std::string::npos) << r.stderr_text;
        }
        EXPECT_EQ(r.caller.find(options_ready) != std::string::npos, c.exit_code == 0);
    }
    // LOCAL keeps its meaning, with or without -d.
    Result local =
        scenario::run(game(dir, {"LOCAL", "-d", dir + "/node2/door32.sys"},
                           {keys_when("Please enter", "Sam Local\r"),
                            key_word_when("Initial Level", KEY_ESC), keys_when("Try Again", "n")}));
    EXPECT_EQ(local.exit_code, 0) << local.stderr_text;
    EXPECT_TRUE(local.caller.empty());
}

// What a sysop finds in the log and on standard error.
TEST(BbsStart, DiagnosticsAndTheLog)
{
    const std::string kVisit = "node=1 caller=\"TELNET CALLER\" line=remote";
    const std::regex kStamp(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d stakora\[\d+\] )");
    struct Case {
        const char *what;
        std::function<void(const std::string &dir)> spoil;
        std::vector<pc::ScriptStep> script;
        int exit_code;
        std::string diagnostic;       // on standard error, "" for none
        std::vector<std::string> log; // the lines' texts after their stamps, in order
    } const cases[] = {
        {"a visit",
         nullptr,
         {caller_sends("\x1b", options_ready), caller_sends("n", try_again)},
         0,
         "",
         {kVisit + " event=start minutes_left=60",
          kVisit + " event=end exit=0 cause=\"normal return\" used="}},
        {"no configuration",
         [](const std::string &dir) { std::filesystem::remove(dir + "/stkr.cfg"); },
         {},
         1,
         "(in DIR): cannot read the configuration: no such file\n",
         {"event=error message=\"stkr.cfg (in DIR): cannot read the configuration: no such "
          "file\"",
          "event=end exit=1 cause=\"start-up refused\" used=0"}},
        {"a folder in place of the drop file",
         [](const std::string &dir) {
             std::filesystem::remove(dir + "/DOOR.SYS");
             std::filesystem::create_directory(dir + "/DOOR.SYS");
         },
         {},
         1,
         "stakora: DOOR.SYS: cannot open the drop file: Is a directory\n",
         {"event=error message=\"DOOR.SYS: cannot open the drop file: Is a directory\"",
          "event=end exit=1 cause=\"start-up refused\" used=0"}},
        {"a 7-bit caller",
         [](const std::string &dir) { write_doorsys(dir, Caller{.parity = "7"}); },
         {},
         1,
         "stakora: DOOR.SYS: the caller's line is 7-bit (word length 7); the game needs 8 bits\n",
         {kVisit + " event=start minutes_left=60",
          kVisit + " event=error message=\"DOOR.SYS: the caller's line is 7-bit (word length 7); "
                   "the game needs 8 bits\"",
          kVisit + " event=end exit=1 cause=\"start-up refused\" used=0"}},
        {"the caller hangs up",
         nullptr,
         {scenario::hangup(options_ready)},
         1,
         "",
         {kVisit + " event=start minutes_left=60",
          kVisit + " event=end exit=1 cause=\"carrier lost\" used="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = make();
        if (c.spoil)
            c.spoil(dir);
        scenario::Scenario s = game(dir, {}, c.script);
        const std::string log =
            dir + "/../" + std::filesystem::path(dir).filename().string() + ".log";
        s.cfg.log_path = log;
        Result r = scenario::run(s);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
        auto in_dir = [&](std::string text) {
            size_t at = text.find("DIR");
            if (at != std::string::npos)
                text.replace(at, 3, std::filesystem::canonical(dir).string());
            return text;
        };
        if (c.diagnostic.empty()) {
            EXPECT_EQ(r.stderr_text.find("stakora: "), std::string::npos) << r.stderr_text;
        } else {
            EXPECT_NE(r.stderr_text.find(in_dir(c.diagnostic)), std::string::npos) << r.stderr_text;
        }
        std::istringstream lines(file(log));
        std::vector<std::string> got;
        for (std::string line; std::getline(lines, line);) {
            // "2026-12-25T10:00:00.000+01:00 stakora[PID] FIELDS": the host's
            // time, whatever the machine's clock says.
            size_t text = line.find("] ");
            ASSERT_TRUE(std::regex_search(line, kStamp)) << line;
            ASSERT_NE(text, std::string::npos) << line;
            got.push_back(line.substr(text + 2));
        }
        ASSERT_EQ(got.size(), c.log.size()) << file(log);
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i].rfind(in_dir(c.log[i]), 0), 0u) << got[i];
        std::filesystem::remove(log);
    }
}

// A log that takes no line (a full disk, /dev/full): the visit goes on and
// the loss is told once on standard error, however many lines were lost.
TEST(BbsStart, ALogThatLosesLinesIsToldOnce)
{
    std::string dir = make();
    scenario::Scenario s =
        game(dir, {}, {caller_sends("\x1b", options_ready), caller_sends("n", try_again)});
    s.cfg.log_path = "/dev/full";
    Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::string told = "stakora: /dev/full: the log lost a line: No space left on device\n";
    const size_t at = r.stderr_text.find(told);
    EXPECT_NE(at, std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find(told, at + 1), std::string::npos) << r.stderr_text;
}

// A log the door cannot open for writing is refused at the start with its
// reason, and never waited on: a FIFO nobody reads, a folder.
TEST(BbsStart, AnUnwritableLogIsRefusedAtTheStart)
{
    struct Case {
        const char *what;
        const char *leaf;
        const char *reason;
    };
    for (const Case &c : {Case{"a FIFO without a reader", "fifo.log", "No such device or address"},
                          Case{"a folder", "logs", "Is a directory"},
                          Case{"a read-only file", "ro.log", "Permission denied"}}) {
        SCOPED_TRACE(c.what);
        const std::string leaf = c.leaf;
        if (leaf == "ro.log" && ::geteuid() == 0)
            continue; // root writes any file
        std::string dir = make();
        const std::string log = dir + "/" + c.leaf;
        if (leaf == "logs")
            std::filesystem::create_directory(log);
        else if (leaf == "ro.log")
            ::close(::open(log.c_str(), O_CREAT | O_WRONLY, 0444));
        else
            ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        scenario::Scenario s =
            game(dir, {}, {caller_sends("\x1b", options_ready), caller_sends("n", try_again)});
        s.cfg.log_path = log;
        Result r = scenario::run(s);
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
        EXPECT_EQ(r.stderr_text.rfind(
                      "stakora: " + log + ": cannot write the log: " + c.reason + "\n", 0),
                  0u)
            << r.stderr_text;
    }
}

TEST(BbsStart, ALogThatCannotBeWrittenIsReported)
{
    std::string dir = make();
    scenario::Scenario s =
        game(dir, {}, {caller_sends("\x1b", options_ready), caller_sends("n", try_again)});
    s.cfg.log_path = dir + "/no/such/folder/door.log";
    Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("stakora: " + s.cfg.log_path +
                                 ": cannot write the log: No such file or directory\n"),
              std::string::npos)
        << r.stderr_text;
}

} // namespace

namespace {

// WWIV's DOOR32.SYS gives the time left in seconds: 3540 is 59 minutes,
// which the visit starts with (the sysop's log names them).
TEST(BbsStart, WwivDoor32TimeInSeconds)
{
    std::string text = door32(2, -1);
    text.replace(text.find("Synchronet BBS for Linux Version 3.22a "), 39, "WWIV 5.8.0.3456");
    text.replace(text.find("\n58\n"), 4, "\n3540\n");
    std::string dir = door32_node(text);
    scenario::Scenario s =
        game(dir, {}, {caller_sends("\x1b", options_ready), caller_sends("n", try_again)});
    const std::string log = dir + "/../" + std::filesystem::path(dir).filename().string() + ".log";
    s.cfg.log_path = log;
    Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(file(log).find("] node=2 caller=CYBERJOE line=remote event=start minutes_left=59\n"),
              std::string::npos)
        << file(log);
    std::filesystem::remove(log);
}

} // namespace
