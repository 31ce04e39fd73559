// Whole visits of a caller on COM1: games, the ways a visit ends, and what
// is left in the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "game/stkr.h"
#include "tests/scenarios/game_nodes.h"

namespace {

using namespace node;
using scenario::caller_sends;
using scenario::Result;

// The champions screen's row of the first place, as the caller receives it.
std::string first_place(const std::string &name) { return "\x1b[7;40H" + name; }

// Every file is saved: the table, and both bulletins holding it.
void expect_saved(const std::string &dir, const std::vector<Champion> &want)
{
    std::vector<Champion> got = saved_champions(dir);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].score, want[i].score) << i;
        EXPECT_EQ(got[i].name, want[i].name) << i;
    }
    std::string plain = file(dir + "/SCORES.TXT"), ansi = file(dir + "/SCORES.ANS");
    EXPECT_NE(plain.find("Stakora Score Board"), std::string::npos);
    EXPECT_EQ(ansi.substr(0, 9), "\x1b[40m\x1b[2J");
    for (const Champion &c : want) {
        EXPECT_NE(plain.find(c.name), std::string::npos) << c.name;
        EXPECT_NE(ansi.find(c.name), std::string::npos) << c.name;
    }
}

const Champion earlier{777, 3, 2, "EARLIER CALLER", "01/02/2026"};

// ---- Games ----------------------------------------------------------------------------

// Keys for the first pieces of the fixed deal (Zig, Ell, Zag, Zag, Box, ...):
// turns, moves and a drop that clear eight rows in all.
const char *const plan[] = {
    "KKJJJJJ ", "J ",     "J ",     "KJJJJJ ",  "LL ",       "KKKJJJJJ ", "KJJJ ",  "KLLLL ",
    "J ",       "K ",     "KLL ",   "KKKLLL ",  "L ",        "KKKLLLL ",  "JJJJJ ", "KJJ ",
    "KK ",      "KKLLL ", "KLLLL ", "KKJJJJJ ", "KKKJJJJJ ", "L ",
};

TEST(RemoteGame, FullGameToGameOverWithRowClears)
{
    std::string dir = make();
    std::vector<pc::ScriptStep> script{caller_sends("\r", options_ready)};
    for (const char *keys : plan)
        script.push_back(caller_sends(keys, new_piece));
    // Then no more keys: the pieces pile up until a new one cannot fall.
    script.push_back(caller_sends("n", try_again));
    scenario::Scenario s = game(dir, {}, script);
    report_end_time(s);
    Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text << r.screen;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_GE(table[0].rows, 8);
    EXPECT_EQ(table[0].level, 5);
    // At least the 22 drops at level 5, each from row 1 or a little lower.
    EXPECT_GT(table[0].score, 22u * 5 * 15);
    EXPECT_GT(count(r.caller, new_piece), 30); // the planned pieces and the pile
    EXPECT_NE(r.caller.find(first_place("TELNET CALLER")), std::string::npos);
    EXPECT_NE(r.caller.find("\x1b[32;41mTry Again (y/n)? \x1b[0m"), std::string::npos);
    EXPECT_NE(r.caller.find("Returning to system, Please wait..."), std::string::npos);
    EXPECT_LT(reported_ms(r), 59 * 60 * 1000); // over long before the time was up
    expect_saved(dir, {{table[0].score, 0, 0, "TELNET CALLER", ""}});
    // The local screen mirrors the caller's and keeps the status rows.
    EXPECT_NE(r.row(24).find("Stakora " STKR_VERSION), std::string::npos) << r.screen;
}

TEST(RemoteGame, Level10FallSpeed)
{
    // One second after the first piece appears, Esc drops it: the drop points
    // 10 x (22 - row) tell how far it fell, one row every 1 to 2 timer units
    // (18 units in that second: 9 to 18 rows from row 1).
    std::string dir = make();
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("     \r", options_ready),
                                      caller_sends("\x1b", new_piece, 1000),
                                      caller_sends("n", try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].level, 10);
    EXPECT_GE(table[0].score, 10u * (22 - 19));
    EXPECT_LE(table[0].score, 10u * (22 - 10));
}

TEST(RemoteGame, TimeBudgetEndsTheGameAtALanding)
{
    // Three minutes left: the game may last (3 - 1) x 60 seconds; the first
    // landing after that ends it, and the question follows. Level 0, the
    // pieces steered to three piles so that none reaches the top.
    std::string dir = make({.minutes = 3});
    std::vector<pc::ScriptStep> script{caller_sends("      \r", options_ready)};
    const char *steer[] = {"JJJJJ", "LLLLL", "K"};
    for (int i = 0; i < 8; i++) // fewer than the pieces that will come
        script.push_back(caller_sends(steer[i % 3], new_piece));
    script.push_back(caller_sends("n", try_again));
    scenario::Scenario s = game(dir, {}, script);
    report_end_time(s);
    Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    long ms = reported_ms(r);
    EXPECT_GT(ms, 120000);
    EXPECT_LT(ms, 140000);                    // a piece lands every 13 to 15 seconds
    EXPECT_GE(count(r.caller, new_piece), 9); // 2 minutes / 15 s
    // The minutes left appear at the first landing and change once.
    size_t one = r.caller.find("\x1b[19;5HTime Remaining:  1 ");
    size_t zero = r.caller.find("\x1b[19;5HTime Remaining:  0 ");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(zero, std::string::npos);
    EXPECT_LT(one, zero);
    EXPECT_EQ(count(r.caller, "Time Remaining:"), 2);
    EXPECT_TRUE(saved_champions(dir).empty()); // level 0 scores nothing without rows
    expect_saved(dir, {});
}

TEST(RemoteGame, OneMinuteLeftEndsTheGameAtTheFirstLandingAfterASecond)
{
    // (1 - 1) x 60 = 0 seconds of play: the first piece that lands a second
    // or more after start-up is planted and scored, and the game is over.
    std::string dir = make({.minutes = 1});
    scenario::Scenario s = game(dir, {},
                                {
                                    caller_sends("\r", options_ready),
                                    caller_sends(" ", new_piece, 1500),
                                    caller_sends("n", try_again),
                                });
    Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(count(r.caller, new_piece), 1);
    EXPECT_EQ(r.caller.find("Time Remaining:"), std::string::npos);
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_GT(table[0].score, 5u * (22 - 8)); // dropped from a row near the top
    EXPECT_LT(table[0].score, 105u);
}

TEST(RemoteGame, LongTimeAllowancesCountInThirtyTwoBits)
{
    // 600 minutes: (600 - 1) x 60 seconds no longer fits 16 bits, and 12345
    // is what a drop file without a time field leaves.
    for (int minutes : {600, 12345}) {
        std::string dir = make({.minutes = minutes});
        Result r = scenario::run(game(dir, {},
                                      {
                                          caller_sends("\r", options_ready),
                                          caller_sends(" ", new_piece, 1500),
                                          caller_sends("\x1b", new_piece),
                                          // A caller answers after the prompt, not within
                                          // the microseconds before its RQUEUE flush.
                                          caller_sends("n", try_again, 20),
                                      }));
        ASSERT_EQ(r.exit_code, 0) << minutes << r.stderr_text;
        EXPECT_EQ(count(r.caller, new_piece), 2) << minutes; // the first landing did not end it
        EXPECT_NE(r.caller.find("Time Remaining:  " + std::to_string(minutes - 2) + " "),
                  std::string::npos)
            << minutes;
    }
}

TEST(RemoteGame, TryAgainYesKeepsTheChoicesThenNoEnds)
{
    std::string dir = make();
    Result r = scenario::run(game(dir, {},
                                  {
                                      // Show Next: No (every score item one point more).
                                      caller_sends("\t\t\t \r", options_ready),
                                      caller_sends("\x1b", "Rows:"),
                                      caller_sends("x", try_again), // ignored
                                      caller_sends("y", "", 50),
                                      caller_sends("\r", options_ready),
                                      caller_sends("\x1b", "Rows:"),
                                      caller_sends("N", try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(count(r.caller, try_again), 2);
    // The second options screen shows the choice last made.
    size_t second = r.caller.find(options_ready, r.caller.find(try_again));
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(r.caller.find("\x1b[15;42H\x1b[1;31;40mNo ", second), std::string::npos);
    // Two games of 5 x 21 + 1: the later one ranks below the earlier.
    expect_saved(dir, {{106, 0, 0, "TELNET CALLER", ""}, {106, 0, 0, "TELNET CALLER", ""}});
    EXPECT_EQ(saved_champions(dir)[0].level, 5);
}

TEST(RemoteGame, EscOnTheOptionsScreenStillShowsTheChampions)
{
    std::string dir = make();
    seed(dir, {earlier});
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\x1b", options_ready),
                                      caller_sends("n", try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.caller.find("Score:"), std::string::npos); // no play screen
    EXPECT_NE(r.caller.find("Stakora Champions"), std::string::npos);
    EXPECT_NE(r.caller.find(first_place("EARLIER CALLER")), std::string::npos);
    expect_saved(dir, {earlier});
    EXPECT_EQ(file(dir + "/hiscore.dat").size(), 80u);
}

// A caller presses the cursor keys first: they change nothing on the
// options screen and never end the game.
TEST(RemoteGame, CursorKeysNeitherLeaveTheOptionsNorEndTheGame)
{
    std::string dir = make();
    const std::string arrows = "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD";
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends(arrows, options_ready),
                                      caller_sends("\r", "", 500),
                                      caller_sends(arrows, new_piece),
                                      caller_sends("\x1b", "", 500),
                                      caller_sends("n", try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(count(r.caller, options_ready), 1);
    EXPECT_EQ(count(r.caller, try_again), 1);
    // The game was played at the default level after the arrows, and the
    // play screen came before the champions.
    ASSERT_EQ(saved_champions(dir).size(), 1u);
    EXPECT_EQ(saved_champions(dir)[0].level, 5);
    EXPECT_LT(r.caller.find("Score:"), r.caller.find("Stakora Champions"));
}

TEST(RemoteGame, NameIsCutAndItsControlCharactersBlanked)
{
    std::string dir = make({.name = "AB\x1b[2JCDEFGHIJKLMNOPQRSTU"}); // 25 characters
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      caller_sends("\x1b", new_piece),
                                      caller_sends("n", try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "AB [2JCDEFGHIJKLMNO");
    EXPECT_NE(r.caller.find(first_place("AB [2JCDEFGHIJKLMNO")), std::string::npos);
    EXPECT_EQ(file(dir + "/SCORES.ANS").find("AB\x1b"), std::string::npos);
}

// ---- Ways a visit ends -------------------------------------------------------------------

TEST(RemoteVisit, DoorTimeLimitDuringPlay)
{
    // No minutes left, started ten seconds before the minute turns: the
    // door's limit strikes while the first piece falls at level 0.
    std::string dir = make({.minutes = 0});
    seed(dir, {earlier});
    scenario::Scenario s = game(dir, {},
                                {
                                    caller_sends("      \r", options_ready), // level 0
                                });
    s.cfg.start_time = "2026-12-22 10:00:50";
    Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 4) << r.stderr_text;
    EXPECT_NE(r.caller.find("Score:"), std::string::npos);
    EXPECT_EQ(r.caller.find(try_again), std::string::npos);
    EXPECT_EQ(r.caller.find("Stakora Champions"), std::string::npos);
    EXPECT_NE(r.caller.find(" Returning to system, time Expired!"), std::string::npos);
    EXPECT_NE(r.screen.find("Returning to system, time Expired!"), std::string::npos) << r.screen;
    expect_saved(dir, {earlier});
}

TEST(RemoteVisit, LostCarrierDuringPlay)
{
    std::string dir = make();
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      caller_sends(" ", new_piece),
                                      scenario::hangup(new_piece),
                                  }));
    ASSERT_EQ(r.exit_code, 1) << r.stderr_text;
    EXPECT_EQ(r.caller.find(try_again), std::string::npos);
    EXPECT_NE(r.screen.find("CARRIER LOST!!"), std::string::npos) << r.screen;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_GE(table[0].score, 100u);
    expect_saved(dir, table);
}

// Another node holds the table's lock for 700 ms of host time and saves
// its own entry meanwhile. The node whose caller hangs up, on the virtual
// clock, waits for it and still saves its game beside the other's.
TEST(RemoteVisit, LostCarrierWhileAnotherNodeHoldsTheTableStillSaves)
{
    std::string dir = make();
    seed(dir, {earlier});
    std::filesystem::create_directories(dir + "/new");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const std::string path = dir + "/hiscore.dat";
        int fd = ::open(path.c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 600;
        const char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::poll(nullptr, 0, 700);
        node::seed(dir + "/new", {earlier, {500, 1, 1, "OTHER NODE", "01/03/2026"}});
        ::rename((dir + "/new/hiscore.dat").c_str(), path.c_str());
        ::_exit(0);
    }
    char ok = 'n';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      caller_sends(" ", new_piece),
                                      scenario::hangup(new_piece),
                                  }));
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_EQ(r.exit_code, 1) << r.stderr_text;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, "EARLIER CALLER");
    EXPECT_EQ(table[1].name, "OTHER NODE");
    EXPECT_EQ(table[2].name, "TELNET CALLER");
    expect_saved(dir, table);
    for (const auto &e : std::filesystem::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".stk-tmp-", 0), 0u) << e.path();
}

TEST(RemoteVisit, LostCarrierWhileOutputIsHeld)
{
    // The caller's side stops taking bytes as the play screen goes out, then
    // the line drops: the output never drains, yet the game must not wait
    // for it.
    std::string dir = make();
    pc::ScriptStep hold;
    hold.kind = pc::ScriptStep::CtsLow;
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      hold,
                                      scenario::hangup("", 2000),
                                  }));
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 1) << r.stderr_text;
    EXPECT_NE(r.screen.find("CARRIER LOST!!"), std::string::npos) << r.screen;
    expect_saved(dir, {});
}

TEST(RemoteVisit, LocalBreakKeyDuringPlay)
{
    std::string dir = make();
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      caller_sends(" ", new_piece),
                                      scenario::sysop_keys("\x03", new_piece),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.caller.find(try_again), std::string::npos);
    EXPECT_NE(r.caller.find("Returning to system, Please wait..."), std::string::npos);
    EXPECT_NE(r.screen.find("Returning to system, Please wait..."), std::string::npos) << r.screen;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    expect_saved(dir, table);
}

TEST(RemoteVisit, FunctionKeysDoNothingDuringPlay)
{
    // The play loop reads keys with inkey, which hands none to the sysop
    // keys: F8 during play is ignored, and Esc still ends the game.
    std::string dir = make();
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      scenario::sysop_key_word(KEY_F8, new_piece),
                                      caller_sends("\x1b", new_piece),
                                      caller_sends("n", try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(saved_champions(dir).size(), 1u);
}

TEST(RemoteVisit, IdleTimeoutAtTheOptionsScreen)
{
    std::string dir = make();
    seed(dir, {earlier});
    scenario::Scenario s = game(dir, {}, {});
    report_end_time(s);
    Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 2) << r.stderr_text;
    EXPECT_GT(reported_ms(r), 4 * 60 * 1000);
    EXPECT_NE(r.caller.find("Automatic disconnect, Keyboard Timeout!"), std::string::npos);
    EXPECT_NE(r.screen.find("Automatic disconnect, Keyboard Timeout!"), std::string::npos)
        << r.screen;
    EXPECT_EQ(r.caller.find("Score:"), std::string::npos);
    expect_saved(dir, {earlier});
}

TEST(RemoteVisit, SysopF8AtTryAgain)
{
    std::string dir = make();
    Result r = scenario::run(game(dir, {},
                                  {
                                      caller_sends("\r", options_ready),
                                      caller_sends("\x1b", new_piece),
                                      scenario::sysop_key_word(KEY_F8, try_again),
                                  }));
    ASSERT_EQ(r.exit_code, 3) << r.stderr_text;
    EXPECT_NE(r.caller.find("Sysop has requested your return to the board..."), std::string::npos);
    EXPECT_NE(r.screen.find("Sysop has requested your return to the board..."), std::string::npos)
        << r.screen;
    expect_saved(dir, {{105, 0, 5, "TELNET CALLER", "12/22/2026"}});
}

TEST(RemoteVisit, TwoNodesSavingAtOnceKeepBothEntries)
{
    // Two nodes share one table through links; both load it empty, play,
    // and save about a second later, on the real clock.
    std::string root = make();
    std::string a = make({.name = "NODE ONE"}), b = make({.name = "NODE TWO"});
    for (const std::string &d : {a, b})
        ASSERT_EQ(::symlink((root + "/hiscore.dat").c_str(), (d + "/hiscore.dat").c_str()), 0);
    auto visit = [](const std::string &dir) {
        scenario::Scenario s = game(dir, {},
                                    {
                                        caller_sends("\r", options_ready),
                                        caller_sends("\x1b", new_piece),
                                        caller_sends("n", try_again, 1000),
                                    });
        s.cfg.clock = pc::ClockKind::Real;
        return s;
    };
    scenario::Running na = scenario::start(visit(a)), nb = scenario::start(visit(b));
    Result ra = scenario::finish(na), rb = scenario::finish(nb);
    ASSERT_EQ(ra.exit_code, 0) << ra.stderr_text;
    ASSERT_EQ(rb.exit_code, 0) << rb.stderr_text;
    std::vector<Champion> table = saved_champions(root);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_NE(table[0].name, table[1].name);
    for (const std::string &d : {a, b})
        EXPECT_EQ(saved_champions(d).size(), 2u); // through the link
}

} // namespace
