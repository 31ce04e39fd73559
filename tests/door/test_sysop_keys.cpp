// The sysop's keys on each drop-file kind, chat with the in-process caller,
// the shell running a COMSPEC program, and the screen switch.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/door/test_status_fixture.h"

using namespace console_test;

namespace {

const char *START = "2024-03-05 10:00:30";
// A key word holds the scan code in the high byte and the character in the low byte: ESC is 01h
// with 1Bh. F1 below is 3Bh with character 0, which makes it an extended key.
constexpr uint16_t KEY_ESC_WORD = 0x011B;
constexpr int KEY_F1 = 0x3B00;

// A scratch folder with an executable COMSPEC script that leaves a trace.
std::string shell_dir(const std::string &name, const std::string &script_body)
{
    std::string dir = ::testing::TempDir() + "console_" + name + "_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    std::string path = dir + "/shell.sh";
    // The unnamed stream is closed at the end of this statement. The script must not be open for
    // writing when it is started, since Linux refuses to execute such a file.
    std::ofstream(path) << "#!/bin/sh\n" << script_body;
    ::chmod(path.c_str(), 0700);
    // A trace left by an earlier run would be taken as proof that the shell ran in this one.
    std::remove((dir + "/trace.txt").c_str());
    return dir;
}

std::string slurp(const std::string &path)
{
    // A file that cannot be opened gives an empty string, which a test below takes as the sign
    // that no trace was left. An empty file looks the same.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every HH:MM:SS clock in the text, masked.
std::string without_times(std::string s)
{
    const auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    // The bound keeps the last index used, i + 7, inside the text; a text of fewer than eight
    // characters comes back unchanged. The mask is as long as a clock, so nothing shifts: "at
    // 10:00:31." becomes "at HH:MM:SS.".
    for (size_t i = 0; i + 8 <= s.size(); ++i)
        if (digit(i) && digit(i + 1) && s[i + 2] == ':' && digit(i + 3) && digit(i + 4) &&
            s[i + 5] == ':' && digit(i + 6) && digit(i + 7))
            s.replace(i, 8, "HH:MM:SS");
    return s;
}

// ---- Every key on every kind ----------------------------------------------------------

struct KeyStep {
    const char *name;
    int scan;
};
// The keys are pressed in this order within one visit, so each one starts from the state the
// earlier ones left. F9 stands twice to switch the screen off and on again, F1 is a key the door
// does not take, and F8, which asks for the exit, comes last.
const KeyStep kKeys[] = {
    {"F3", KEY_F3},      {"F4", KEY_F4},      {"F7", KEY_F7},    {"AltX", KEY_ALT_X},
    {"AltN", KEY_ALT_N}, {"AltH", KEY_ALT_H}, {"F9off", KEY_F9}, {"F9on", KEY_F9},
    {"F5", KEY_F5},      {"F10", KEY_F10},    {"F1", KEY_F1},    {"F8", KEY_F8},
};

// After each key: result, printer, pagebell, callalarm, display, next_choice,
// sysop_exit, DUMP_USER and the flag words and mark of the image (or "raw"
// when a line-format image was left as read).
std::string state(int ret, bool line_format)
{
    char buf[96];
    std::string img = line_format ? (image_bytes(0, 16) == LINE_TEXT ? "raw" : "CHANGED")
                                  : "[" + image_bytes(0, 9) + "]";
    std::snprintf(buf, sizeof buf, "%d p%d b%d a%d d%d n%d x%d u%d ", ret, printer, pagebell,
                  callalarm, display, next_choice, static_cast<int>(sysop_exit),
                  static_cast<int>(DUMP_USER));
    return buf + img;
}

// One entry for each key, in the order of kKeys. The bracket holds display, printer, pagebell and
// callalarm, -1 for on and 0 for off, then the mark: "[ 0-1-1-1N]" follows the F9 that switched
// the display off. The n value is 1 after AltX, 0 after AltN and 2 after the other keys, while the
// N in the image stays.
const std::vector<std::string> kPcbWants = {
    "1 p1 b0 a0 d1 n2 x0 u0 [-1-1 0 0 ]", "1 p1 b1 a0 d1 n2 x0 u0 [-1-1-1 0 ]",
    "1 p1 b1 a1 d1 n2 x0 u0 [-1-1-1-1 ]", "1 p1 b1 a1 d1 n1 x0 u0 [-1-1-1-1X]",
    "1 p1 b1 a1 d1 n0 x0 u0 [-1-1-1-1N]", "1 p1 b1 a1 d1 n2 x0 u0 [-1-1-1-1N]",
    "1 p1 b1 a1 d0 n2 x0 u0 [ 0-1-1-1N]", "1 p1 b1 a1 d1 n2 x0 u0 [-1-1-1-1N]",
    "1 p1 b1 a1 d1 n2 x0 u0 [-1-1-1-1N]", "1 p1 b1 a1 d1 n2 x0 u0 [-1-1-1-1N]",
    "0 p1 b1 a1 d1 n2 x0 u0 [-1-1-1-1N]", "1 p1 b1 a1 d1 n2 x1 u1 [-1-1-1-1N]",
};
// The numbers are the same as in kPcbWants; what differs is the image, which holds text lines and
// must stay as it was read.
const std::vector<std::string> kGenericWants = {
    "1 p1 b0 a0 d1 n2 x0 u0 raw", "1 p1 b1 a0 d1 n2 x0 u0 raw", "1 p1 b1 a1 d1 n2 x0 u0 raw",
    "1 p1 b1 a1 d1 n1 x0 u0 raw", "1 p1 b1 a1 d1 n0 x0 u0 raw", "1 p1 b1 a1 d1 n2 x0 u0 raw",
    "1 p1 b1 a1 d0 n2 x0 u0 raw", "1 p1 b1 a1 d1 n2 x0 u0 raw", "1 p1 b1 a1 d1 n2 x0 u0 raw",
    "1 p1 b1 a1 d1 n2 x0 u0 raw", "0 p1 b1 a1 d1 n2 x0 u0 raw", "1 p1 b1 a1 d1 n2 x1 u1 raw",
};
// CALLINFO.BBS and the 52-line format: no console flags, no mark.
const std::vector<std::string> kNoFlagsWants = {
    "0 p0 b0 a0 d1 n2 x0 u0 raw", "0 p0 b0 a0 d1 n2 x0 u0 raw", "0 p0 b0 a0 d1 n2 x0 u0 raw",
    "0 p0 b0 a0 d1 n2 x0 u0 raw", "0 p0 b0 a0 d1 n2 x0 u0 raw", "1 p0 b0 a0 d1 n2 x0 u0 raw",
    "1 p0 b0 a0 d0 n2 x0 u0 raw", "1 p0 b0 a0 d1 n2 x0 u0 raw", "1 p0 b0 a0 d1 n2 x0 u0 raw",
    "1 p0 b0 a0 d1 n2 x0 u0 raw", "0 p0 b0 a0 d1 n2 x0 u0 raw", "1 p0 b0 a0 d1 n2 x1 u1 raw",
};

class EveryKey : public ::testing::TestWithParam<Kind> {};

// The child presses all keys in one visit, and the parent compares the reported states. A result
// of 0 means that the key was not taken: F1 on every kind, and F3, F4, F7, AltX and AltN on the
// kinds without console flags.
TEST_P(EveryKey, OnThisDropFileKind)
{
    const Kind kind = GetParam();
    std::string dir = shell_dir(kind_name(kind), "echo ran > trace.txt\n");
    scenario::Scenario s = at_time(START);
    // The script writes trace.txt by a relative name, so the child has to run in the scratch
    // folder for the test to find it there.
    s.workdir = dir;
    s.env = {{"COMSPEC", dir + "/shell.sh"}};
    s.body = [kind] {
        visit_defaults();
        set_kind(kind);
        start_visit();
        bool line_format = kind != Kind::PcbNew && kind != Kind::PcbOld;
        for (const KeyStep &k : kKeys) {
            // sysop_key(KEY_F10) returns when the chat is over, so the ESC must already be in the
            // queue before the call; pushed afterwards, it would come too late to end the chat.
            if (k.scan == KEY_F10)
                pc::push_key_word(KEY_ESC_WORD); // ends the chat
            int ret = sysop_key(k.scan);
            scenario::report(k.name, state(ret, line_format));
            if (k.scan == KEY_ALT_H)
                scenario::report("mode_after_alt_h", status_mode);
        }
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::vector<std::string> &wants = kind == Kind::PcbNew || kind == Kind::PcbOld ? kPcbWants
                                            : kind == Kind::Generic ? kGenericWants
                                                                    : kNoFlagsWants;
    // Keys and tables are matched by position. A key added to kKeys needs an entry at the same
    // place in all three tables, or wants[i] reads past the end.
    for (size_t i = 0; i < std::size(kKeys); ++i)
        EXPECT_EQ(scenario::reported(r, kKeys[i].name), wants[i]) << kKeys[i].name;
    EXPECT_EQ(scenario::reported(r, "mode_after_alt_h"), "2");
    EXPECT_EQ(slurp(dir + "/trace.txt"), "ran\n");
    EXPECT_NE(r.caller.find("Sysop has returned. Thanks for waiting, JOHN."), std::string::npos);
    EXPECT_NE(r.caller.find("Sysop chat ended at"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKey,
                         ::testing::Values(Kind::PcbNew, Kind::PcbOld, Kind::Callinfo,
                                           Kind::Generic, Kind::Gap),
                         [](const auto &info) { return std::string(kind_name(info.param)); });

// ---- Flags on the status line ---------------------------------------------------------------

TEST(SysopKeys, F3ShowsAndHidesThePrinterFlag)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        for (const char *k : {"once", "twice"}) {
            sysop_key(KEY_F3);
            // The flags begin at index 18, after eight characters of date and ten blanks. Three
            // characters of the row are joined with the two-byte word of the image: "(P)-1" is on
            // in both, and the other value is three blanks followed by " 0".
            scenario::report(k, row_text(25).substr(18, 3) + image_bytes(IMAGE_PRINTER, 2));
        }
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"once", "(P)-1"}, {"twice", "    0"}}), "");
}

// Switching the display off clears the whole screen, while the caller still gets the text.
// Switching it on writes the notice in the top row and draws the status rows again; "before" and
// "hidden" do not come back.
TEST(SysopKeys, F9TwiceClearsThenAnnouncesTheScreen)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        s_puts("before");
        sysop_key(KEY_F9);
        s_puts("hidden"); // not mirrored while display is off
        scenario::report("off_screen",
                         pc::screen_text().find_first_not_of(" \n") == std::string::npos ? 1 : 0);
        sysop_key(KEY_F9);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "off_screen"), "1");
    EXPECT_EQ(r.row(0), pad("<Screen Display On>", 80));
    for (int row = 1; row < 23; ++row)
        EXPECT_EQ(r.row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(r.row(23).substr(0, 20), "12 (9600) JOHN SMITH");
    EXPECT_EQ(r.row(24).substr(45, 10), "ALT-H=Help");
    EXPECT_EQ(r.caller, "beforehidden"); // the caller's screen is not touched
}

// ---- Chat ---------------------------------------------------------------------------------------

TEST(Chat, EchoesBothSidesUntilTheLocalEsc)
{
    scenario::Scenario s = at_time(START);
    // Where a step names a second text, it waits until that text has appeared, so the two sides
    // take turns in a fixed order. The caller's ESC is echoed like a letter and does not end the
    // chat; the sysop's does. Q is held back until the chat is over, so that wait_keypress
    // receives it.
    s.cfg.script = {
        scenario::sysop_key_word(KEY_F10),
        scenario::caller_sends("hi\x1b\b\r", "Sysop chat active at"),
        scenario::sysop_keys("ok", "hi\x1b\b\r\n"),
        scenario::sysop_key_word(KEY_F1, "ok"),         // a local extended key comes as CR
        scenario::sysop_key_word(KEY_ESC_WORD, "\r\n"), // the CR LF of the F1
        scenario::caller_sends("Q", "Sysop chat ended at"),
    };
    s.body = [] {
        visit_defaults();
        start_visit();
        // F10 is handled inside this wait: the whole chat runs in it, and the call returns with
        // the first caller key after the chat. What was typed during the chat must not come out
        // here.
        int k = wait_keypress();
        scenario::report("key", k);
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "key"), std::to_string('Q'));
    // The caller's CR after "hi" comes back as CR LF, and the sysop's F1 after "ok" gives a CR LF
    // too. The clock times can differ between runs, so they are masked and the rest is compared
    // whole.
    EXPECT_EQ(without_times(r.caller),
              "\x1b[2JPress (ESC) to end chat mode. Sysop chat active at HH:MM:SS.\r\n"
              "hi\x1b\b\r\nok\r\n"
              "\x1b[2J\r\nSysop chat ended at HH:MM:SS.");
    // The clock starts at 10:00:30, so "10:00:3" accepts an end between 30 and 39 seconds.
    EXPECT_NE(r.screen.find("Sysop chat ended at 10:00:3"), std::string::npos) << r.screen;
}

// The script holds no ESC, so the chat has to end through the hangup. wait_keypress then gives 1
// with carrier_lost set. The closing line appears on the sysop's screen but must not be among the
// caller's text.
TEST(Chat, LostCarrierEndsTheChat)
{
    scenario::Scenario s = at_time(START);
    s.cfg.script = {
        scenario::sysop_key_word(KEY_F10),
        scenario::hangup("Sysop chat active at"),
    };
    s.body = [] {
        visit_defaults();
        start_visit();
        int k = wait_keypress();
        scenario::report("key", k);
        scenario::report("carrier_lost", carrier_lost);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"key", "1"}, {"carrier_lost", "1"}}), "");
    EXPECT_NE(r.screen.find("Sysop chat ended at"), std::string::npos) << r.screen;
    EXPECT_EQ(r.caller.find("ended"), std::string::npos);
}

// ---- Shell --------------------------------------------------------------------------------------

// One visit in the scratch folder `dir` with COMSPEC set to `comspec`: the
// status rows as open_door leaves them, `body`, then the line drained.
struct ShellVisit {
    std::string dir; // workdir; none when empty
    std::string comspec;
    std::vector<pc::ScriptStep> script = {};
    pc::UartModel model = pc::UartModel::U16550A;
    bool remote = true;
};

// v is held by reference in the body. That works because scenario::run has finished before this
// function returns, and a temporary ShellVisit written in the call lives that long as well.
scenario::Result run_shell_visit(const ShellVisit &v, std::function<void()> body)
{
    scenario::Scenario s = at_time(START);
    if (!v.dir.empty())
        s.workdir = v.dir;
    s.env = {{"COMSPEC", v.comspec}};
    s.cfg.script = v.script;
    s.cfg.com[0].model = v.model;
    s.body = [&v, body] {
        visit_defaults();
        start_visit(v.remote);
        body();
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    // The ASSERT macros return without a value, so they cannot be used in a function with a
    // result. EXPECT records the failure but does not stop the test, which is why the callers
    // check r.exit_code again.
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return r;
}

// F5 starts the shell without arguments, hence args=0, while dos_shell hands over a command line.
// Afterwards the colour 0x1E must be in force again, timer_busy must be 0 and the status rows must
// be back on the screen.
TEST(Shell, F5RunsComspecAndTakesTheConsoleBack)
{
    std::string dir = shell_dir("f5", "echo \"args=$#\" > trace.txt\n");
    ShellVisit v{dir,
                 dir + "/shell.sh",
                 {scenario::sysop_key_word(KEY_F5),
                  scenario::caller_sends("Q", "Thanks for waiting, JOHN.\r\n")}};
    scenario::Result r = run_shell_visit(v, [] {
        set_attr(0x1E);
        int k = wait_keypress();
        scenario::report("key", k);
        scenario::report("timer_busy", timer_busy);
        scenario::report("window", window_bottom);
        scenario::report("attr", get_attr());
        scenario::report("program", shell_program);
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(slurp(dir + "/trace.txt"), "args=0\n");
    EXPECT_EQ(scenario::mismatches(r, {{"key", std::to_string('Q')},
                                       {"timer_busy", "0"},
                                       {"window", "22"},
                                       {"attr", std::to_string(0x1E)},
                                       {"program", dir + "/shell.sh"}}),
              "");
    EXPECT_EQ(r.caller, "\r\nSysop has exited to DOS, please standby ...\r\n"
                        "\r\nSysop has returned. Thanks for waiting, JOHN.\r\n");
    EXPECT_EQ(r.row(23).substr(0, 20), "12 (9600) JOHN SMITH");
    EXPECT_EQ(r.attr(23, 5), 0x70);
}

// F5 with a COMSPEC that is not run comes back at once: one that cannot be
// started, and one too long for the door, which is refused whole (cut to the
// buffer it would name another program, here one that leaves a trace).
struct F5WithAComspecThatIsNotRunReturnsAtOnceCase {
    const char *name;
    bool overlong; // COMSPEC: the cut-off program's name plus one letter
    std::vector<scenario::Reported> want;
    const char *caller; // the whole text, or nullptr: only the return line checked
};
// A result of 1 says that the key was taken, even though no program was started. For the overlong
// path shell_program must stay empty, since a shortened name there would point to a file that
// exists.
const F5WithAComspecThatIsNotRunReturnsAtOnceCase F5WithAComspecThatIsNotRunReturnsAtOnce_cases[] =
    {
        {"unrunnable",
         false,
         {{"ret", "1"}, {"timer_busy", "0"}},
         "\r\nSysop has exited to DOS, please standby ...\r\n"
         "\r\nSysop has returned. Thanks for waiting, JOHN.\r\n"},
        {"overlong", true, {{"ret", "1"}, {"program", ""}}, nullptr},
};

class F5WithAComspecThatIsNotRunReturnsAtOnce
    : public ::testing::TestWithParam<F5WithAComspecThatIsNotRunReturnsAtOnceCase> {};

TEST_P(F5WithAComspecThatIsNotRunReturnsAtOnce, Case)
{
    const F5WithAComspecThatIsNotRunReturnsAtOnceCase &c = GetParam();
    ShellVisit v{"", "/nonexistent/command.com"};
    std::string dir;
    if (c.overlong) {
        dir = shell_dir("long_comspec", "");
        // Folder, slash and the run of p add up to sizeof shell_program - 1, the longest path that
        // fits with its closing zero. The count is unsigned, so the folder name must not be longer
        // than sizeof shell_program - 2.
        std::string prefix = dir + "/" + std::string(sizeof shell_program - 2 - dir.size(), 'p');
        ASSERT_EQ(prefix.size(), sizeof shell_program - 1);
        {
            std::ofstream(prefix) << "#!/bin/sh\necho ran > trace.txt\n";
        }
        ::chmod(prefix.c_str(), 0700);
        // One letter too many, and no file of this name is created. A trace could therefore come
        // only from the shorter name, that is, from a path that was cut.
        v = ShellVisit{dir, prefix + "q"};
    }
    scenario::Result r = run_shell_visit(v, [] {
        scenario::report("ret", sysop_key(KEY_F5));
        scenario::report("timer_busy", timer_busy);
        scenario::report("program", shell_program);
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(scenario::mismatches(r, c.want), "");
    if (c.overlong) {
        EXPECT_EQ(slurp(dir + "/trace.txt"), "");
    }
    if (c.caller) {
        EXPECT_EQ(r.caller, c.caller);
    } else {
        EXPECT_NE(r.caller.find("Sysop has returned. Thanks for waiting, JOHN."),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, F5WithAComspecThatIsNotRunReturnsAtOnce,
                         ::testing::ValuesIn(F5WithAComspecThatIsNotRunReturnsAtOnce_cases),
                         test_names::case_name);

// dos_shell runs a command line through COMSPEC with nothing to the caller
// but the shell's own line ends; a line is run whole or not at all (its end
// may undo its start): 252 characters fit the tail after "/C ", 253 do not.
TEST(Shell, DosShellRunsWholeCommandLinesSilently)
{
    // Both pieces are 15 characters long. fits is 15 + 237 blanks = 252, which makes 255 with "/C
    // "; too_long is 15 + 223 + 15 = 253. With its last character cut off it would remove trace.tx
    // instead, so trace.txt would stay and the step would report "file".
    const std::string start = "touch trace.txt";
    const std::string undo = " ; rm trace.txt";
    const std::string fits = start + std::string(252 - start.size(), ' ');
    const std::string too_long = start + std::string(253 - start.size() - undo.size(), ' ') + undo;
    ASSERT_EQ(fits.size(), 252u);
    ASSERT_EQ(too_long.size(), 253u);
    struct Step {
        std::string key, command;
        bool file_after; // report whether trace.txt exists after it
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<scenario::Reported> want;
        const char *trace;  // trace.txt afterwards, or nullptr: not read
        const char *caller; // or nullptr: not checked
    };
    // The refused line comes first, while trace.txt does not exist yet; after the fitting line the
    // file would be there in any case. A refused line gives -1, one that ran gives the exit code
    // of the shell, such as 3 for "exit 3".
    const Case cases[] = {
        {"silently",
         {{"ok", "echo two words > trace.txt", false}, {"code", "exit 3", false}},
         {{"ok", "0"}, {"code", "3"}, {"timer_busy", "0"}},
         "two words\n",
         "\r\n\r\n\r\n\r\n"},
        {"no_cut_line",
         {{"too_long", too_long, true}, {"fits", fits, true}},
         {{"too_long", "-1"}, {"after_too_long", "none"}, {"fits", "0"}, {"after_fits", "file"}},
         nullptr,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = shell_dir(std::string("dos_shell_") + c.name, "");
        scenario::Result r = run_shell_visit(ShellVisit{dir, "/bin/sh"}, [&c] {
            for (const Step &step : c.steps) {
                scenario::report(step.key, dos_shell(step.command.c_str()));
                if (step.file_after)
                    scenario::report("after_" + step.key,
                                     ::access("trace.txt", F_OK) == 0 ? "file" : "none");
            }
            scenario::report("timer_busy", timer_busy);
        });
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(scenario::mismatches(r, c.want), "");
        if (c.trace) {
            EXPECT_EQ(slurp(dir + "/trace.txt"), c.trace);
        }
        if (c.caller) {
            // Two commands give four line ends, two for each, and none of the standby text that F5
            // sends.
            EXPECT_EQ(r.caller, c.caller);
        }
    }
}

// After the shell a FIFO UART gets its FIFO control word again; a UART
// without one, or a visit without a port, sees no FIFO write at all.
struct FifoCase {
    const char *name;
    pc::UartModel model;
    bool remote;
    // The values written to the FIFO control register, each as two hex digits and a blank. This
    // checks the number of writes too: a second one would give "C1 C1 ".
    const char *want;
};

class ShellFifo : public ::testing::TestWithParam<FifoCase> {};

TEST_P(ShellFifo, RearmedAfterTheShell)
{
    const FifoCase c = GetParam();
    std::string dir = shell_dir(std::string("fifo_") + c.name, "");
    ShellVisit v{dir, "/bin/sh", {}, c.model, c.remote};
    scenario::Result r = run_shell_visit(v, [] {
        // The log starts when the visit is already open, so it does not contain what start_visit
        // wrote to the port.
        pc::uart_log_start(1);
        scenario::report("ret", dos_shell("echo ran > trace.txt"));
        std::string fcr;
        for (const pc::RegAccess &a : pc::uart_log(1)) {
            char tok[8];
            std::snprintf(tok, sizeof tok, "%02X ", a.value);
            // On a 16550 a read at this offset returns the interrupt identification register, so
            // reads must be left out.
            if (a.write && a.reg == UART_FCR)
                fcr += tok;
        }
        scenario::report("fcr", fcr);
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(scenario::reported(r, "ret"), "0");
    // Shows that the shell really ran; without this, an empty register log would prove nothing.
    EXPECT_EQ(slurp(dir + "/trace.txt"), "ran\n");
    EXPECT_EQ(scenario::reported(r, "fcr"), c.want);
}

INSTANTIATE_TEST_SUITE_P(Uarts, ShellFifo,
                         ::testing::Values(FifoCase{"fifo", pc::UartModel::U16550A, true, "C1 "},
                                           FifoCase{"no_fifo", pc::UartModel::U8250, true, ""},
                                           FifoCase{"local_visit", pc::UartModel::U16550A, false,
                                                    ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- F8
// -------------------------------------------------------------------------------------------

TEST(SysopKeys, F8EndsTheWaitAndTheCallerSeesNothing)
{
    scenario::Scenario s = at_time(START);
    s.cfg.script = {scenario::sysop_key_word(KEY_F8)};
    s.body = [] {
        visit_defaults();
        start_visit();
        // F8 is the one event in the script and nobody types a line, so the wait has to end
        // through the key alone.
        get_cmdline();
        scenario::report("sysop_exit", sysop_exit);
        scenario::report("dump", DUMP_USER);
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"sysop_exit", "1"}, {"dump", "1"}}), "");
    EXPECT_EQ(r.caller, "");
}

} // namespace
