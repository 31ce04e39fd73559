// Whole visits: a small door program opens from a drop file, runs, and
// closes with each cause; the exit code, the closing message and the
// rewritten PCBOARD.SYS are checked.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/door/test_drop_support.h"

using namespace droptest;

namespace {

struct Visit {
    std::string dropfile = "PCBOARD.SYS"; // path handed to open_door
    // A null here or in portoption means that open_door gets a null pointer for that argument, not
    // an empty string.
    const char *usersfile = nullptr;
    const char *portoption = nullptr;
    int usersfile_switch = 0;     // USERSFILE
    std::function<void()> during; // the door's work between open and close
    std::vector<pc::ScriptStep> script;
};

// The door program: open, say READY, do the work, close, exit with option.
scenario::Result run_visit(const TempDir &dir, const Visit &v)
{
    // Capturing v by reference is sound because scenario::run finishes before run_visit returns.
    scenario::Scenario s = in_dir(dir, [&v] {
        FORCEOFFHOOK = 1;
        // The switch has to be set before open_door, since it decides there whether the user-file
        // argument names a file to open or is only searched for a PORT option.
        USERSFILE = v.usersfile_switch;
        // The arguments are copied to local buffers because open_door changes the path in place:
        // "pcboard.sys" comes back as "PCBOARD.SYS".
        char path[256];
        std::snprintf(path, sizeof path, "%s", v.dropfile.c_str());
        char users[256], portopt[64];
        if (v.usersfile)
            std::snprintf(users, sizeof users, "%s", v.usersfile);
        if (v.portoption)
            std::snprintf(portopt, sizeof portopt, "%s", v.portoption);
        open_door(path, v.usersfile ? users : nullptr, v.portoption ? portopt : nullptr);
        // Reported only once open_door has returned, so an empty "path" in the results tells that
        // start-up ended the program.
        scenario::report("path", path);
        report_visit();
        scenario::report("port_option_given", port_option_given);
        s_puts("READY");
        if (v.during)
            v.during();
        // Only the newer layout keeps the minutes left at offset 109. They are brought up to date
        // and reported before close_door, so that the tests can compare the rewritten file with
        // this value instead of a fixed number.
        if (PCB == 1 && PCB12 == 0) {
            check_time_left();
            // The word is stored low byte first, so 43 minutes are 2B 00. The 16-bit cast keeps a
            // negative value negative.
            scenario::report("left_stored", static_cast<int16_t>(dropfile_image[109] |
                                                                 (dropfile_image[110] << 8)));
        }
        close_door();
        scenario::report("option", option);
        scenario::report("time_credit_after", time_credit);
        scenario::report("time_credit_old_after", time_credit_old);
        // The cause of the close becomes the exit code, from 0 for a normal return to 5 for a
        // log-off.
        return static_cast<int>(option);
    });
    s.cfg.script = v.script;
    return scenario::run(s);
}

// Waits for the end of the visit the way a door's loop does.
void until_dropped()
{
    // Keys are read and ignored; only DUMP_USER ends the loop, so whichever cause is under test
    // must set it.
    while (DUMP_USER != 1)
        wait_keypress();
}

// Keys until the caller types Q.
void until_q()
{
    // DUMP_USER is tested too, so that a visit that is dropped does not wait for a Q that can no
    // longer come.
    while (wait_keypress() != 'Q' && DUMP_USER != 1) {
    }
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The length is tested first because the unsigned subtraction would wrap round when the tail
    // is longer than the text.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ANSI sequence for bold magenta on black, which goes out before the closing messages.
const std::string kMagenta = "\x1b[1;35;40m";

std::string bytes_of(const std::string &s)
{
    // Pointer and length are passed, so zero bytes inside a PCBOARD.SYS image take part in the
    // comparison instead of ending it.
    return bytes(reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
}

std::string pcb_with_blanks()
{
    std::string s = pcb_newer();
    // Twenty blanks cover bytes 9 to 28 only, fewer than a real log-off writes, and that is
    // already enough for the file to be refused.
    put(s, 9, std::string(20, ' '));
    return s;
}

int reported_int(const scenario::Result &r, const std::string &key)
{
    // A key that was not reported gives 0, because atoi turns an empty string into 0.
    return std::atoi(scenario::reported(r, key).c_str());
}

} // namespace

// ---- The drop-file kind from the path --------------------------------------------

struct OpensFromEveryDropFileKindCase {
    const char *name;
    std::string file; // written in the folder
    std::string content;
    std::string path; // handed to open_door
    Expect want;
    std::vector<pc::ScriptStep> script;
};
// The sysop types the caller's name at the local visit's prompt.
pc::ScriptStep name_typed_step()
{
    pc::ScriptStep s = scenario::sysop_keys("john doe\r");
    // The keys are held back until the prompt is on the screen. It is looked for on the local
    // screen because a local visit has no caller to receive it.
    s.wait_for = "(MAX 25) -> ";
    s.on_screen = true;
    return s;
}
// Has to stay above the table below, which copies it: objects in one source file are initialised
// in the order of their definitions.
const pc::ScriptStep name_typed = name_typed_step();
// The paths are given in lower case while the files are written in upper case, so opening them
// relies on the conversion made by open_door. In the GENERIC.SYS case the typed "john doe" must
// replace the name in the file and come back in capitals, split into first and full name.
const OpensFromEveryDropFileKindCase OpensFromEveryDropFileKind_cases[] = {
    {"pcboard.sys in lower case",
     "PCBOARD.SYS",
     pcb_newer(),
     "pcboard.sys",
     {{"path", "PCBOARD.SYS"}, {"PCB", "1"}, {"local", "0"}, {"line_dropfile", "0"}},
     {}},
    {"CALLINFO.BBS in a folder",
     "CALLINFO.BBS",
     join_lines(callinfo_lines(), "\r\n"),
     "./callinfo.bbs",
     {{"path", "./CALLINFO.BBS"}, {"WILDCAT", "1"}, {"GAP", "0"}, {"local", "0"}},
     {}},
    {"any other name is the 52-line format",
     "NODE1.DAT",
     join_lines(door_sys_lines(), "\r\n"),
     "node1.dat",
     {{"GAP", "1"}, {"WILDCAT", "0"}, {"GENERIC", "0"}, {"local", "0"}},
     {}},
    {"GENERIC.SYS asks for the name",
     "GENERIC.SYS",
     "JANE SYSOP\r\nCOM0:\r\n30\r\n",
     "GENERIC.SYS",
     {{"GENERIC", "1"},
      {"local", "1"},
      {"fullname", "JOHN DOE"},
      {"firstname", "JOHN"},
      {"cmdline", ""}},
     {name_typed}},
};

class OpensFromEveryDropFileKind : public ::testing::TestWithParam<OpensFromEveryDropFileKindCase> {
};

TEST_P(OpensFromEveryDropFileKind, Case)
{
    const OpensFromEveryDropFileKindCase &c = GetParam();
    TempDir dir;
    dir.write(c.file, c.content);
    Visit v;
    v.dropfile = c.path;
    v.script = c.script;
    scenario::Result r = run_visit(dir, v);
    EXPECT_EQ(r.exit_code, 0) << r.screen << r.stderr_text;
    EXPECT_EQ(mismatches(r, c.want), "");
    // The closing text is looked for only on remote visits, since a local visit sends nothing to a
    // caller.
    if (scenario::reported(r, "local") == "0") {
        EXPECT_TRUE(ends_with(r.caller, "Returning to system, Please wait...      \r\n"))
            << esc(r.caller.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(OpenClose, OpensFromEveryDropFileKind,
                         ::testing::ValuesIn(OpensFromEveryDropFileKind_cases),
                         test_names::case_name);

TEST(OpenClose, LocalFromTheSpeedText)
{
    // A capital L anywhere in the speed text makes the visit local, so "38L00" counts as local and
    // the lower-case "local" does not.
    const std::pair<const char *, const char *> cases[] = {
        {"Local", "1"},
        {"2400", "0"},
        {"38L00", "1"},
        {"local", "0"},
    };
    for (const auto &[speed, local] : cases) {
        SCOPED_TRACE(speed);
        TempDir dir;
        auto lines = door_sys_lines();
        // The speed text is the second line of the file; the other lines keep their fixture
        // values.
        lines[1] = speed;
        dir.write("DOOR.SYS", join_lines(lines, "\r\n"));
        Visit v;
        v.dropfile = "DOOR.SYS";
        scenario::Result r = run_visit(dir, v);
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
        EXPECT_EQ(scenario::reported(r, "local"), local);
    }
}

// ---- Closing causes and the PCBOARD.SYS write-back -------------------------------------

TEST(OpenClose, EveryCauseWithItsMessageExitCodeAndWriteBack)
{
    struct Case {
        const char *name;
        std::string fixture;
        std::function<void()> during;
        std::vector<pc::ScriptStep> script;
        int option;
        std::string caller_tail; // the closing message as the caller gets it; "" for none
        const char *local_row;   // a row of the local screen, if checked
        // The file as expected after close, from the fixture and what the
        // child reported.
        std::function<std::string(const std::string &, const scenario::Result &)> expected;
    };
    // Builds the expected file for causes that change only the time fields. In the newer layout,
    // with the credit at 78, the minutes at 109 also take the value reported by the child; in the
    // older one, with the credit at 119, no minutes are written. The inner function copies off and
    // credit because it is called after credit_at has returned.
    auto credit_at = [](int off, int credit) {
        return [off, credit](const std::string &f, const scenario::Result &r) {
            std::string w = f;
            put_word(w, off, credit);
            if (off == 78)
                put_word(w, 109, reported_int(r, "left_stored"));
            return w;
        };
    };
    // One minute without credit runs out well before the keyboard time-out, which needs about five
    // idle minutes, so cause 4 is reached by waiting alone.
    std::string short_time = pcb_newer();
    put_word(short_time, 109, 1); // one minute left
    put_word(short_time, 78, 0);  // no credit
    const Case cases[] = {
        {"0: normal return, credit granted, sysop keys used",
         pcb_newer(),
         [] {
             // The fixture starts with a credit of 2, so three more minutes give the 5 expected at
             // offset 78.
             adjust_time_allowed(3);
             until_q();
         },
         {scenario::sysop_key_word(KEY_F3, "READY"), scenario::sysop_key_word(KEY_F7),
          scenario::sysop_key_word(KEY_ALT_N), scenario::caller_sends("Q", "", 500)},
         0,
         "\r\n" + kMagenta + "Returning to system, Please wait...      \r\n",
         nullptr,
         [](const std::string &f, const scenario::Result &r) {
             // Starting from a copy of the fixture means that every byte not patched here must
             // come back unchanged.
             std::string w = f;
             put(w, 2, "-1"); // F3: printer on
             put(w, 6, "-1"); // F7: call alarm on
             w[8] = 'N';      // Alt-N
             put_word(w, 78, 5);
             put_word(w, 109, reported_int(r, "left_stored"));
             return w;
         }},
        {"1: carrier lost",
         pcb_newer(),
         until_dropped,
         {scenario::hangup("READY")},
         1,
         "",
         "CARRIER LOST!!",
         credit_at(78, 2)},
        {"1: no carrier at the start",
         pcb_newer(),
         until_dropped,
         {scenario::hangup()},
         1,
         "",
         "CARRIER LOST!!",
         credit_at(78, 2)},
        {"2: keyboard time-out",
         pcb_newer(),
         until_dropped,
         {},
         2,
         "\r\n" + kMagenta + "\r\n\aAutomatic disconnect, Keyboard Timeout!",
         nullptr,
         credit_at(78, 2)},
        {"3: sysop's request",
         pcb_newer(),
         until_dropped,
         {scenario::sysop_key_word(KEY_F8, "READY")},
         3,
         "\r\n" + kMagenta + "\r\n\aSysop has requested your return to the board...",
         nullptr,
         credit_at(78, 2)},
        {"4: time used up",
         short_time,
         until_dropped,
         {},
         4,
         "\r\n" + kMagenta + "\r\n\a Returning to system, time Expired!",
         nullptr,
         credit_at(78, 0)},
        {"4 outranks the keyboard time-out",
         pcb_newer(),
         [] {
             // Three causes are set at once, by hand and without waiting; the close must choose
             // the time-out of the visit, 4, over 2 and 3.
             kbd_timeout = 1;
             time_expired = 1;
             sysop_exit = 1;
             DUMP_USER = 1;
         },
         {},
         4,
         "\r\n" + kMagenta + "\r\n\a Returning to system, time Expired!",
         nullptr,
         credit_at(78, 2)},
        {"2 outranks the sysop's request",
         pcb_newer(),
         [] {
             // The same without time_expired: now the keyboard time-out wins over the sysop's
             // request.
             kbd_timeout = 1;
             sysop_exit = 1;
             DUMP_USER = 1;
         },
         {},
         2,
         "\r\n" + kMagenta + "\r\n\aAutomatic disconnect, Keyboard Timeout!",
         nullptr,
         credit_at(78, 2)},
        {"5: log-off blanks bytes 9 to 127",
         pcb_newer(144, '\0'),
         [] { option = 5; },
         {},
         5,
         "\r\n" + kMagenta + "Thanks for calling ...                   \r\n",
         nullptr,
         [](const std::string &f, const scenario::Result &) {
             std::string w = f;
             // 119 blanks from offset 9 end at 127, so bytes 0 to 8 and the last 16 of this
             // 144-byte file stay. Neither credit nor minutes are written on a log-off.
             put(w, 9, std::string(119, ' '));
             return w;
         }},
        {"carrier lost while output is held: cause kept, local only",
         pcb_newer(),
         [] {
             // With output held, the loss of carrier does not become cause 1: the exit code stays
             // 0 and the normal closing text appears on the local screen only.
             carrier_lost = 1;
             flow_held = 1;
             DUMP_USER = 1;
         },
         {},
         0,
         "",
         "Returning to system, Please wait...",
         credit_at(78, 2)},
        {"older layout: credit at 119",
         pcb_older(),
         [] { adjust_time_allowed(4); },
         {},
         0,
         "\r\n\x1b[1;35;40mReturning to system, Please wait...      \r\n",
         nullptr,
         credit_at(119, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, because closing rewrites the drop file and a log-off would
        // leave it unusable for the next case.
        TempDir dir;
        dir.write("PCBOARD.SYS", c.fixture);
        Visit v;
        v.during = c.during;
        v.script = c.script;
        scenario::Result r = run_visit(dir, v);
        EXPECT_EQ(r.exit_code, c.option) << r.screen << r.stderr_text;
        // The credit must be back at zero in memory after the close, while the file holds the
        // value it had before.
        EXPECT_EQ(scenario::mismatches(
                      r, {{"option", std::to_string(c.option)}, {"time_credit_after", "0"}}),
                  "");
        if (!c.caller_tail.empty()) {
            EXPECT_TRUE(ends_with(r.caller, c.caller_tail)) << esc(r.caller.c_str());
        } else {
            // An empty caller_tail is not just left unchecked: neither closing text may have
            // reached the caller.
            EXPECT_EQ(r.caller.find("CARRIER LOST"), std::string::npos);
            EXPECT_EQ(r.caller.find("Returning to system"), std::string::npos);
        }
        if (c.local_row) {
            EXPECT_NE(r.screen.find(c.local_row), std::string::npos) << r.screen;
        }
        // The whole file is compared, so a stray write outside the expected fields fails the case
        // as well.
        EXPECT_EQ(bytes_of(dir.read("PCBOARD.SYS")), bytes_of(c.expected(c.fixture, r)));
    }
}

TEST(OpenClose, MinutesLeftFollowTheClock)
{
    // Two minutes into a 45-minute allowance the image holds 43.
    TempDir dir;
    dir.write("PCBOARD.SYS", pcb_newer());
    Visit v;
    // 125 seconds are two full minutes and a little more, so 45 - 2 = 43 does not depend on the
    // exact moment at which the door started.
    v.during = [] { ck_wait(125); };
    scenario::Result r = run_visit(dir, v);
    EXPECT_EQ(scenario::reported(r, "left_stored"), "43");
    std::string file = dir.read("PCBOARD.SYS");
    // The cast keeps the comparison right where char is signed. The low byte comes first, so the
    // byte at 110 must be 0.
    EXPECT_EQ(static_cast<unsigned char>(file[109]), 43);
    EXPECT_EQ(file[110], 0);
}

TEST(OpenClose, OlderLayoutLimitFromLogOn)
{
    // Limit 90 minutes, logged on at 09:40, door started at 10:00.
    TempDir dir;
    dir.write("PCBOARD.SYS", pcb_older());
    // From 09:40 to 10:00 is 20 minutes, and 90 - 20 = 70. The time spent before the door started
    // counts against the limit.
    scenario::Result r = run_visit(dir, Visit{});
    EXPECT_EQ(scenario::reported(r, "min_left"), "70");
}

// A second door started on a PCBOARD.SYS left after a log-off refuses it.
TEST(OpenClose, SecondDoorAfterLogOffRefusesTheFile)
{
    TempDir dir;
    dir.write("PCBOARD.SYS", pcb_newer());
    Visit logoff;
    logoff.during = [] { option = 5; };
    // This check also sets the scene: only a close with option 5 leaves the file blanked for the
    // second door.
    EXPECT_EQ(run_visit(dir, logoff).exit_code, 5);
    // The second door fails in open_door with code 1, the start-up code, and not with an option of
    // its own.
    scenario::Result r = run_visit(dir, Visit{});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(screen_has_row(r, "Error reading: PCBOARD.SYS")) << r.screen;
}

TEST(OpenClose, CloseWithoutOpenDoesNothing)
{
    TempDir dir;
    dir.write("PCBOARD.SYS", pcb_newer());
    // The body goes to close_door directly, since run_visit would open the door first. With
    // nothing opened, no message may go out and the file must keep every byte.
    scenario::Result r = scenario::run(in_dir(dir, [] {
        close_door();
        scenario::report("option", option);
        return 0;
    }));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(scenario::reported(r, "option"), "0");
    EXPECT_EQ(r.caller, "");
    EXPECT_EQ(dir.read("PCBOARD.SYS"), pcb_newer());
}

// ---- Start-up failures: exit code 1 and a message the sysop can read ----------------

TEST(OpenClose, StartUpFailuresEndWithCodeOne)
{
    std::string quiet = pcb_newer();
    put(quiet, 0, " 0"); // display off: the messages must show all the same
    struct Case {
        const char *name;
        const char *file;
        std::string content;
        Visit visit;
        std::vector<std::string> rows;
    };
    // Fills in a Visit with only the start-up arguments; the door's work stays empty because these
    // visits never get past open_door.
    auto visit = [](std::string path, const char *users = nullptr, const char *portopt = nullptr,
                    int sw = 0) {
        Visit v;
        v.dropfile = std::move(path);
        v.usersfile = users;
        v.portoption = portopt;
        v.usersfile_switch = sw;
        return v;
    };
    // The first two cases write an unrelated file "X" and point at a folder that does not exist.
    // Their messages show the path in lower case, as given, not in capitals. The PORT cases differ
    // in their fault: "PORT:03F8" has no interrupt line, while "PORT:03F8:10" has one above 7 and
    // gets a second message row.
    const Case cases[] = {
        {"drop file missing",
         "X",
         "",
         visit("nowhere/door.sys"),
         {"ERROR: Unable to open: nowhere/door.sys"}}, // the path as given
        {"PCBOARD.SYS missing",
         "X",
         "",
         visit("nowhere/pcboard.sys"),
         {"ERROR: Unable to open: nowhere/pcboard.sys"}},
        {"drop file of one byte", "DOOR.SYS", "x", visit("DOOR.SYS"), {"Error reading: DOOR.SYS"}},
        {"PCBOARD.SYS blanked",
         "PCBOARD.SYS",
         pcb_with_blanks(),
         visit("PCBOARD.SYS"),
         {"Error reading: PCBOARD.SYS"}},
        {"user file missing",
         "PCBOARD.SYS",
         quiet,
         visit("PCBOARD.SYS", "NOUSERS", nullptr, 1),
         {"Unable to open USERS file!"}},
        {"PORT usage",
         "PCBOARD.SYS",
         quiet,
         visit("PCBOARD.SYS", nullptr, "PORT:03F8"),
         {"Error in \"PORT\" usage: PORT:03F8:4"}},
        {"PORT interrupt line above 7",
         "PCBOARD.SYS",
         quiet,
         visit("PCBOARD.SYS", nullptr, "PORT:03F8:10"),
         {"Error in \"PORT\" usage: PORT:03F8:4", "Interrupt line must be 0 to 7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(c.file, c.content);
        scenario::Result r = run_visit(dir, c.visit);
        EXPECT_EQ(r.exit_code, 1) << r.stderr_text;
        EXPECT_EQ(scenario::reported(r, "path"), ""); // open_door never returned
        // Each row has to be on the screen, so the case with two rows fails if either is absent.
        for (const std::string &row : c.rows)
            EXPECT_TRUE(screen_has_row(r, row)) << r.screen;
        EXPECT_EQ(r.caller, "");
    }
}

// ---- The user file on a visit ----------------------------------------------------------

TEST(OpenClose, UserFileOnlyWithTheSwitch)
{
    // Two records of 400 bytes with different filler, so a write to the wrong record or past the
    // field shows in the comparison.
    std::string users = std::string(400, 'a') + std::string(400, 'b');
    // The city field starts 25 bytes into a record and is 24 wide, padded with blanks; 400 + 25
    // places it in the second record.
    put_field(users, 400 + 25, 24, "OLD CITY", ' ');
    std::string drop = pcb_newer();
    // Record numbers count from 1, so 2 selects the record at offset 400.
    put_word(drop, 23, 2); // user record 2
    for (int sw : {0, 1}) {
        SCOPED_TRACE(sw);
        TempDir dir;
        dir.write("PCBOARD.SYS", drop);
        dir.write("USERS", users);
        Visit v;
        v.usersfile = "USERS";
        v.usersfile_switch = sw;
        v.during = [] {
            scenario::report("city_read", user.city);
            std::strcpy(user.city, "NEW CITY");
            // Called with the switch off as well; update_user must then leave the file alone.
            update_user(user.city);
        };
        scenario::Result r = run_visit(dir, v);
        EXPECT_EQ(r.exit_code, 0) << r.screen;
        // Starts as the untouched file, which is the full expectation with the switch off. With it
        // on, just the 24 bytes of the city may differ.
        std::string want = users;
        if (sw == 1)
            put_field(want, 400 + 25, 24, "NEW CITY", ' ');
        EXPECT_EQ(scenario::reported(r, "city_read"), sw ? "OLD CITY" : "");
        EXPECT_EQ(dir.read("USERS"), want);
    }
}

// With the switch off, the user-file argument is only looked at for PORT.
TEST(OpenClose, PortOptionInTheUserFileArgument)
{
    TempDir dir;
    dir.write("PCBOARD.SYS", pcb_newer());
    Visit v;
    // usersfile_switch keeps its default of 0 and no such file exists, so the visit can only
    // succeed if the text is taken as a port option.
    v.usersfile = "PORT:03F8:4";
    scenario::Result r = run_visit(dir, v);
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_EQ(scenario::reported(r, "port_option_given"), "1");
}

// ---- The drop file is held for the whole visit ------------------------------------------

// A first door holds its drop file until told to close; meanwhile a second
// door is started on the same file.
struct DropFileLockedWhileTheFirstDoorRunsCase {
    const char *file;
    std::string content;
    // Exit code of the second door: 1 where the first one denies access to the file, 0 where both
    // may use it.
    int second_exit;
};
const DropFileLockedWhileTheFirstDoorRunsCase DropFileLockedWhileTheFirstDoorRuns_cases[] = {
    {"PCBOARD.SYS", pcb_newer(), 1},                       // read and write denied to others
    {"DOOR.SYS", join_lines(door_sys_lines(), "\r\n"), 0}, // shared
};

class DropFileLockedWhileTheFirstDoorRuns
    : public ::testing::TestWithParam<DropFileLockedWhileTheFirstDoorRunsCase> {};

TEST_P(DropFileLockedWhileTheFirstDoorRuns, Case)
{
    const DropFileLockedWhileTheFirstDoorRunsCase &c = GetParam();
    TempDir dir;
    dir.write(c.file, c.content);
    // Two marker files serve as signals between the processes: the first door creates "opened"
    // once it is running, and the test creates "release" to let it go on.
    const std::string opened = dir.file("opened"), release = dir.file("release");
    Visit first;
    first.dropfile = c.file;
    first.during = [opened, release] {
        // This runs after open_door has returned, so when the marker appears the drop file is
        // already held.
        std::ofstream(opened) << "1";
        // No delivery point meanwhile: the virtual clock stands still.
        for (int i = 0; i < 15000 && access(release.c_str(), F_OK) != 0; i++)
            usleep(1000);
    };
    // The first visit needs its own process, because run_visit returns only after the door has
    // closed.
    pid_t pid = fork();
    if (pid == 0) {
        scenario::Result r = run_visit(dir, first);
        // _exit ends the child without running destructors or the rest of the test program, so the
        // folder shared with the parent is left to the parent. A negative code would not survive
        // in the exit status, so it is turned into 99.
        _exit(r.exit_code < 0 ? 99 : r.exit_code);
    }
    // Waits up to about ten seconds, less than the fifteen for which the first door holds on, so
    // the second door starts while the file is in use.
    for (int i = 0; i < 10000 && access(opened.c_str(), F_OK) != 0; i++)
        usleep(1000);
    ASSERT_EQ(access(opened.c_str(), F_OK), 0);
    Visit second;
    second.dropfile = c.file;
    scenario::Result r = run_visit(dir, second);
    // Must come after the second visit and before waitpid: earlier, the file could be free
    // already; later, the wait would last until the first door gave up by itself.
    std::ofstream(release) << "1";
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(r.exit_code, c.second_exit) << r.screen;
    if (c.second_exit == 1) {
        EXPECT_TRUE(screen_has_row(r, std::string("ERROR: Unable to open: ") + c.file)) << r.screen;
    }
    // The exit code means something only if the child ended normally, so this is checked first. It
    // must be 0: the attempt by the second door may not disturb the first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(OpenClose, DropFileLockedWhileTheFirstDoorRuns,
                         ::testing::ValuesIn(DropFileLockedWhileTheFirstDoorRuns_cases),
                         test_names::case_name);
