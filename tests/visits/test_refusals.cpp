// Start-up refusals of the built game, as the sysop reads them: each names
// the file and the real reason, exactly once, whatever line the caller is on
// (a write to a live line must not change the reason shown). The arguments
// stay as the BBS wrote them.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/visits/door_run.h"

namespace {

using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;
const std::string kBadConfig = "Invalid Configuration file.\nPlease inform your sysop.\n";

void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Refusal {
    const char *name;
    std::function<void(const std::string &dir)> spoil;
    std::vector<std::string> args; // the game's own, after the platform's
    std::string stderr_text;       // exactly; DIR stands for the node's folder
};

std::string config_says(const std::string &why)
{
    return "stakora: stkr.cfg (in DIR): " + why + "\n" + kBadConfig;
}

void config(const std::string &dir, const std::string &bytes) { put(dir + "/stkr.cfg", bytes); }

const std::vector<Refusal> &refusals()
{
    namespace fs = std::filesystem;
    static const std::vector<Refusal> all = {
        {"ConfigMissing",
         [](const std::string &d) { fs::remove(d + "/stkr.cfg"); },
         {},
         config_says("cannot read the configuration: no such file")},
        {"ConfigIsAFolder",
         [](const std::string &d) {
             fs::remove(d + "/stkr.cfg");
             fs::create_directory(d + "/stkr.cfg");
         },
         {},
         config_says("cannot read the configuration: Is a directory")},
        // Neither a device nor a FIFO is waited on or read for ever.
        {"ConfigIsDevZero",
         [](const std::string &d) {
             fs::remove(d + "/stkr.cfg");
             fs::create_symlink("/dev/zero", d + "/stkr.cfg");
         },
         {},
         config_says("cannot read the configuration: Is a device")},
        {"ConfigIsAFifo",
         [](const std::string &d) {
             fs::remove(d + "/stkr.cfg");
             ::mkfifo((d + "/stkr.cfg").c_str(), 0600);
         },
         {},
         config_says("cannot read the configuration: Is a FIFO")},
        {"ConfigTooLarge",
         [](const std::string &d) { config(d, std::string(4097, 'x')); },
         {},
         config_says("the file is larger than 4096 bytes: no configuration file is that long")},
        {"ConfigOfNoBytes",
         [](const std::string &d) { config(d, ""); },
         {},
         config_says("the file is empty (0 bytes); line 2 must name the drop file")},
        {"ConfigBinary",
         [](const std::string &d) {
             config(d, std::string("\x7f"
                                   "ELF\x02\x01\x01\x00\x00",
                                   9));
         },
         {},
         config_says("line 1 is not text (a NUL byte at column 8)")},
        {"ConfigFirstLineTooLong",
         [](const std::string &d) { config(d, std::string(79, 'B') + "\r\nDOOR.SYS\r\n"); },
         {},
         config_says("line 1 is longer than 78 characters: its end is read as line 2, the drop "
                     "file's path")},
        {"ConfigDropLineEmpty",
         [](const std::string &d) { config(d, "My BBS\r\n\r\nA\r\nB\r\n"); },
         {},
         config_says("line 2 (the drop file's path) is empty")},
        {"ConfigDropLineMissing",
         [](const std::string &d) { config(d, "My BBS\r\n"); },
         {},
         config_says("line 2 (the drop file's path) is missing")},
        {"ConfigDropLineNotText",
         [](const std::string &d) { config(d, "My BBS\r\nDOOR\x01.SYS\r\n"); },
         {},
         config_says("line 2 (the drop file's path) is not text (byte 01h at column 5)")},
        {"ConfigDropLineTooLong",
         [](const std::string &d) { config(d, "My BBS\r\n/" + std::string(80, 'd') + "\r\n"); },
         {},
         config_says("line 2 (the drop file's path) is longer than 78 characters")},
        {"DropFileNamedInLowerCase",
         [](const std::string &d) { config(d, "My BBS\r\nnode1/door.sys\r\nA\r\nB\r\n"); },
         {},
         "stakora: node1/door.sys: cannot open the drop file: no such folder\n"
         "ERROR: Unable to open: node1/door.sys\n"},
        {"DropFileIsAFolder",
         [](const std::string &d) {
             fs::remove(d + "/DOOR.SYS");
             fs::create_directory(d + "/DOOR.SYS");
         },
         {},
         "stakora: DOOR.SYS: cannot open the drop file: Is a directory\n"
         "ERROR: Unable to open: DOOR.SYS\n"},
        {"DropFileIsAFifo",
         [](const std::string &d) {
             fs::remove(d + "/DOOR.SYS");
             ::mkfifo((d + "/DOOR.SYS").c_str(), 0600);
         },
         {},
         "stakora: DOOR.SYS: cannot open the drop file: Is a FIFO\n"
         "ERROR: Unable to open: DOOR.SYS\n"},
        {"DropFileIsDevZero",
         [](const std::string &d) {
             fs::remove(d + "/DOOR.SYS");
             fs::create_symlink("/dev/zero", d + "/DOOR.SYS");
         },
         {},
         "stakora: DOOR.SYS: cannot open the drop file: Is a device\n"
         "ERROR: Unable to open: DOOR.SYS\n"},
        // A file that is no drop file at all is not a caller without ANSI.
        {"DropFileIsNoDropFile",
         [](const std::string &d) { put(d + "/DOOR.SYS", "#!/bin/sh\nexec true\n"); },
         {},
         "stakora: DOOR.SYS: not a drop file the door knows: line 1 is no COM port line (COM0: to "
         "COM4:)\nError reading: DOOR.SYS\n"},
        {"PcboardSysTooShort",
         [](const std::string &d) {
             config(d, "My BBS\r\nPCBOARD.SYS\r\nA\r\nB\r\n");
             put(d + "/PCBOARD.SYS", std::string(100, ' '));
         },
         {},
         "stakora: PCBOARD.SYS: a PCBOARD.SYS is at least 128 bytes long\n"
         "Error reading: PCBOARD.SYS\n"},
        {"DropFileOptionWithoutPath", nullptr, {"-d"}, "stakora: -d needs the drop file's path\n"},
        {"DropFileOptionMissingFile",
         nullptr,
         {"-d", "node9/door32.sys"},
         "stakora: node9/door32.sys: cannot open the drop file: no such folder\n"
         "ERROR: Unable to open: node9/door32.sys\n"},
        // A bad stkr.cfg line 2 does not matter when -d names the drop file.
        {"DropFileOptionOverBadConfig",
         [](const std::string &d) { config(d, "My BBS\r\n\r\n"); },
         {"-d", "GONE.SYS"},
         "stakora: GONE.SYS: cannot open the drop file: no such file\n"
         "ERROR: Unable to open: GONE.SYS\n"},
    };
    return all;
}

// The caller's line: none, the door's standard input and output, or an
// inherited socket.
enum class LineKind { None, Stdio, Socket };

struct RefusalCase {
    Refusal refusal;
    LineKind line;
};

class StartUpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StartUpRefusal, NamesTheFileAndTheReasonOnce)
{
    const Refusal &c = GetParam().refusal;
    const std::string dir = visit::make_node();
    if (c.spoil)
        c.spoil(dir);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CallerEnd caller(pair[0]);
    std::vector<std::string> args = {"--clock=virtual"}; // the 10-second pause passes at once
    std::vector<int> keep;
    if (GetParam().line == LineKind::Socket) {
        args.push_back("--com1=fd:" + std::to_string(pair[1]));
        keep.push_back(pair[1]);
    } else if (GetParam().line == LineKind::Stdio) {
        args.push_back("--com1=stdio");
    }
    args.push_back("--");
    args.insert(args.end(), c.args.begin(), c.args.end());
    Door door(kGame, dir, args, false, keep);
    if (GetParam().line == LineKind::Stdio)
        door.stdio_on(pair[1]);
    door.start();
    ::close(pair[1]);
    caller.watch(door);
    ASSERT_EQ(door.wait_exit(), 1) << door.stderr_text();
    std::string want = c.stderr_text;
    const size_t at = want.find("DIR");
    if (at != std::string::npos)
        want.replace(at, 3, std::filesystem::canonical(dir).string());
    EXPECT_EQ(door.stderr_text(), want);
}

std::vector<RefusalCase> every_line()
{
    std::vector<RefusalCase> out;
    for (const Refusal &r : refusals())
        for (LineKind l : {LineKind::None, LineKind::Stdio, LineKind::Socket})
            out.push_back({r, l});
    return out;
}

std::string case_name(const ::testing::TestParamInfo<RefusalCase> &info)
{
    const char *line = info.param.line == LineKind::None    ? "NoLine"
                       : info.param.line == LineKind::Stdio ? "Stdio"
                                                            : "Socket";
    return std::string(info.param.refusal.name) + "_" + line;
}

INSTANTIATE_TEST_SUITE_P(Visits, StartUpRefusal, ::testing::ValuesIn(every_line()), case_name);

// A stkr.cfg the door may not read, named with the host's reason (as root
// every file is readable, so there is nothing to see).
TEST(StartUpRefusals, UnreadableConfig)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string dir = visit::make_node();
    ::chmod((dir + "/stkr.cfg").c_str(), 0);
    Door door(kGame, dir, {"--clock=virtual"});
    door.start();
    ASSERT_EQ(door.wait_exit(), 1) << door.stderr_text();
    EXPECT_EQ(door.stderr_text(),
              "stakora: stkr.cfg (in " + std::filesystem::canonical(dir).string() +
                  "): cannot read the configuration: Permission denied\n" + kBadConfig);
}

// The state letter and the CPU ticks used of a process, from /proc.
bool process_state(pid_t pid, char &state, long &ticks)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const size_t paren = all.rfind(')');
    if (paren == std::string::npos)
        return false;
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field)
        f.push_back(field);
    if (f.size() < 13)
        return false;
    state = f[0][0];
    ticks = std::stol(f[11]) + std::stol(f[12]); // utime, stime
    return true;
}

// stkr.cfg as a device or a FIFO, on the real clock: the door does not read
// for ever or wait in the open; it sleeps in its 10-second pause after the
// refusal, which a SIGTERM ends at once, and the reason is told.
TEST(StartUpRefusals, ConfigDeviceOrFifoRefusedAndEndedBySigterm)
{
    for (const char *kind : {"device", "FIFO"}) {
        SCOPED_TRACE(kind);
        const std::string dir = visit::make_node();
        const std::string cfg = dir + "/stkr.cfg";
        std::filesystem::remove(cfg);
        if (std::string(kind) == "FIFO")
            ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", cfg);
        Door door(kGame, dir, {});
        const uint64_t t0 = visit::monotonic_us();
        door.start();
        char state = 0;
        long ticks = 0;
        while (visit::monotonic_us() - t0 < 1000000 && process_state(door.pid(), state, ticks) &&
               state != 'S')
            door.pump(1);
        ASSERT_EQ(state, 'S') << "not asleep within a second";
        EXPECT_LT(ticks, 50) << "CPU ticks used";
        ::kill(door.pid(), SIGTERM);
        const uint64_t t1 = visit::monotonic_us();
        EXPECT_NE(door.wait_exit(3000), -1) << door.stderr_text();
        EXPECT_LT(visit::monotonic_us() - t1, 2000000u);
        EXPECT_NE(
            door.stderr_text().find(std::string("cannot read the configuration: Is a ") + kind),
            std::string::npos)
            << door.stderr_text();
    }
}

// The arguments as ps shows them while the door runs: as the BBS wrote them.
TEST(StartUpRefusals, ArgumentsStayAsWritten)
{
    const std::string dir = visit::make_node();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CallerEnd caller(pair[0]);
    Door door(kGame, dir, {"--com1=fd:" + std::to_string(pair[1]), "--", "-d", "door.sys"}, false,
              {pair[1]});
    door.start();
    ::close(pair[1]);
    caller.watch(door);
    ASSERT_TRUE(caller.wait_for("Brought to you by")) << door.stderr_text();
    std::ifstream in("/proc/" + std::to_string(door.pid()) + "/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(cmdline.find(std::string("--\0-d\0door.sys\0", 15)), std::string::npos) << cmdline;
    caller.close();
    EXPECT_EQ(door.wait_exit(), 1); // the caller hung up
}

} // namespace
