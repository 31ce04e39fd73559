// Start-up: the LOCAL switch, and the refusals that end with exit code 1.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "game/stkr.h"
#include "tests/scenarios/game_nodes.h"

namespace {

using namespace node;
using scenario::Result;

// One row gives the argument list for the game and whether it must start in local play; that flag
// picks both the script and the expected caller output.
struct Args {
    std::vector<std::string> args;
    bool local;
};
// The rows mark the edges of the match: "nolocal" counts because the word may sit anywhere in the
// argument, {"x", "LOCAL"} does not because the word comes second, and "LOCA" is one letter short.
const Args LocalSwitchIsACaseBlindSubstringOfTheFirstArgument_cases[] = {
    {{"local"}, true}, {{"Local"}, true},       {{"/LOCAL"}, true}, {{"nolocal"}, true},
    {{}, false},       {{"x", "LOCAL"}, false}, {{"LOCA"}, false},
};

class LocalSwitchIsACaseBlindSubstringOfTheFirstArgument : public ::testing::TestWithParam<Args> {};

TEST_P(LocalSwitchIsACaseBlindSubstringOfTheFirstArgument, Case)
{
    const Args &a = GetParam();
    std::string dir = make();
    std::vector<pc::ScriptStep> script;
    // The two modes take input from different ends. Local play is driven by keys and must first
    // answer the name prompt; otherwise the same Esc and "n" arrive as bytes sent by the caller,
    // with no name step.
    if (a.local) {
        script.push_back(keys_when("Please enter", "Sam Local\r"));
        script.push_back(key_word_when("Initial Level", KEY_ESC));
        script.push_back(keys_when("Try Again", "n"));
    } else {
        script.push_back(scenario::caller_sends("\x1b", "Initial Level"));
        script.push_back(scenario::caller_sends("n", "Try Again"));
    }
    Result r = scenario::run(game(dir, a.args, script));
    // The empty row has no args[0] to print, so it gets a label of its own.
    std::string what = a.args.empty() ? "(none)" : a.args[0];
    ASSERT_EQ(r.exit_code, 0) << what << r.stderr_text;
    // Local play: nothing for the line, and the champions on the sysop's screen.
    EXPECT_EQ(r.caller.empty(), a.local) << what;
}

INSTANTIATE_TEST_SUITE_P(
    Startup, LocalSwitchIsACaseBlindSubstringOfTheFirstArgument,
    ::testing::ValuesIn(LocalSwitchIsACaseBlindSubstringOfTheFirstArgument_cases),
    test_names::case_name);

TEST(Startup, DateOfTheGameComesFromTheClock)
{
    std::string dir = make();
    // The script plays one game and declines another: Enter starts the first, Esc at "Score:" ends
    // it, "y" returns to the options, and Esc there followed by "N" leaves.
    scenario::Scenario s =
        game(dir, {"LOCAL"},
             {keys_when("Please enter", "July Player\r"), key_word_when("Initial Level", KEY_ENTER),
              key_word_when("Score:", KEY_ESC), keys_when("Try Again", "y"),
              key_word_when("Initial Level", KEY_ESC), keys_when("Try Again", "N")});
    // A fixed clock makes the expected date a constant: 1991-07-04 must be stored month first, as
    // 07/04/1991.
    s.cfg.start_time = "1991-07-04 21:30:00";
    Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u); // Esc on the second options screen enters nothing
    EXPECT_EQ(table[0].date, "07/04/1991");
}

struct Refusal {
    const char *what;
    Caller caller;
    bool drop_cfg;
    int doorsys; // 0 as made, 1 missing, 2 a folder in its place (unreadable)
    bool unmapped_port;
    const char *message; // on the local screen
    bool to_caller;      // the caller sees it too
    bool pause;          // after the 10-second pause
};

// In the row with both faults the 8-bit message is expected, which pins the parity check ahead of
// the graphics check.
const Refusal Refusals_cases[] = {
    {"no configuration", {}, true, 0, false, "Invalid Configuration file.", false, true},
    {"7-bit caller",
     {.parity = "7"},
     false,
     0,
     false,
     "Stakora " STKR_VERSION " uses 8-bit graphics.",
     true,
     true},
    {"7-bit caller without ANSI gets the 8-bit message",
     {.graphics = "NG", .parity = "7"},
     false,
     0,
     false,
     "uses 8-bit graphics",
     true,
     true},
    {"no ANSI",
     {.graphics = "NG"},
     false,
     0,
     false,
     "Stakora " STKR_VERSION " makes use of ANSI.SYS graphics.",
     true,
     true},
    {"no drop file", {}, false, 1, false, "ERROR: Unable to open: DOOR.SYS", false, false},
    {"unreadable drop file", {}, false, 2, false, "ERROR: Unable to open: DOOR.SYS", false, false},
    {"COM1 mapped to nothing", {}, false, 0, true, "is not mapped", false, false},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, Case)
{
    const Refusal &f = GetParam();
    std::string dir = make(f.caller);
    if (f.drop_cfg)
        std::filesystem::remove(dir + "/stkr.cfg");
    // Values 1 and 2 both remove the file. For 2 this has to come first, as a folder cannot be
    // created under a name that a file still holds.
    if (f.doorsys)
        std::filesystem::remove(dir + "/DOOR.SYS");
    if (f.doorsys == 2)
        std::filesystem::create_directory(dir + "/DOOR.SYS");
    scenario::Scenario s = game(dir, {}, {});
    if (f.unmapped_port)
        s.cfg.com[0].backend = pc::LineKind::None;
    report_end_time(s);
    Result r = scenario::run(s);
    // Stops here on a timeout, since the checks below only mean something for a run that ended by
    // itself.
    ASSERT_FALSE(r.timed_out) << f.what;
    EXPECT_EQ(r.exit_code, 1) << f.what;
    // The platform's own refusals go to standard error.
    EXPECT_NE((r.screen + r.stderr_text).find(f.message), std::string::npos)
        << f.what << "\n"
        << r.screen << r.stderr_text;
    // When the caller should see nothing of the refusal, the check looks for the program's name
    // instead of the message, so any other text carrying that name fails too.
    if (f.to_caller) {
        EXPECT_NE(r.caller.find(f.message), std::string::npos) << f.what;
    } else {
        EXPECT_EQ(r.caller.find("Stakora"), std::string::npos) << f.what;
    }
    // Only a lower bound is checked, and rows without a pause are not timed.
    if (f.pause) {
        EXPECT_GE(reported_ms(r), 10000) << f.what;
    }
    // A refused visit must not create score files. The RefusedVisit test below covers the other
    // case, where a table is already on disk.
    EXPECT_FALSE(std::filesystem::exists(dir + "/hiscore.dat")) << f.what;
    EXPECT_FALSE(std::filesystem::exists(dir + "/SCORES.TXT")) << f.what;
}

INSTANTIATE_TEST_SUITE_P(Startup, Refusals, ::testing::ValuesIn(Refusals_cases),
                         test_names::case_name);

} // namespace

namespace {

// Champions invariant 4: bulletins a killed node left unlike the table
// (the journal empty) are rewritten by the next visit, even one refused at
// its start.
TEST(RefusedVisit, StaleBulletinsAreRewrittenFromTheTable)
{
    // A caller without ANSI is refused, as in the "no ANSI" row above, hence the exit code 1
    // expected below.
    std::string dir = make({.graphics = "NG"});
    // Zeroed so that every entry after the first is blank and both the saved table and the
    // expected bulletins come from the same known data.
    hiscrec tab[nhisc] = {};
    tab[0].score = 4321;
    std::strcpy(tab[0].name, "KEPT CHAMP");
    std::strcpy(tab[0].date, "12/24/2026");
    {
        // The inner block closes this stream, which flushes the table to disk before the game
        // starts.
        std::ofstream out(dir + "/hiscore.dat", std::ios::binary);
        out << champions::table_bytes(tab);
        std::ofstream(dir + "/SCORES.TXT", std::ios::binary) << "before the kill";
        std::ofstream(dir + "/SCORES.ANS", std::ios::binary) << "before the kill";
    }
    scenario::Scenario s = game(dir, {}, {});
    Result r = scenario::run(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    std::ifstream plain(dir + "/SCORES.TXT", std::ios::binary), ansi(dir + "/SCORES.ANS");
    const std::string p((std::istreambuf_iterator<char>(plain)), {});
    const std::string a((std::istreambuf_iterator<char>(ansi)), {});
    // The expected text is rendered from the same table that was saved, so the test holds whatever
    // the bulletin layout is, and leftover "before the kill" text would show as a mismatch.
    EXPECT_EQ(p, champions::plain_bulletin(tab));
    EXPECT_EQ(a, champions::ansi_bulletin(tab));
}

} // namespace
