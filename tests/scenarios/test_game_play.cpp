// One game on its own: a caller on COM1 is let in, the choices are set as
// the options screen's defaults leave them (level 5, no rubble, statistics
// and next piece shown), and play() runs once. The field, the counts and
// the score are read back as the game left them.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include <string>

#include "game/stkr.h"
#include "platform/pc.h"
#include "tests/scenarios/game_nodes.h"

// The door's headers also name a `node`; these two are all this file needs.
extern volatile int DUMP_USER;
void close_door();

namespace {

using namespace node;
using scenario::caller_sends;
using scenario::Result;

// Field rows 0 to 22 as pictures, '#' for a block, each row followed by '/'.
std::string field_picture()
{
    std::string s;
    for (int r = 0; r < xblkrows; r++) {
        for (int c = 0; c < blkcols; c++)
            s += field[r][c] ? '#' : '.';
        s += '/';
    }
    return s;
}

std::string stats_text()
{
    std::string s;
    for (int b = 0; b < nblocks; b++)
        s += std::to_string(blkstats[b]) + " ";
    return s + "= " + std::to_string(blks);
}

Result one_game(std::vector<pc::ScriptStep> script, bool dump_at_start = false)
{
    scenario::Scenario s = game(make(), {}, std::move(script));
    s.entry = nullptr;
    s.body = [dump_at_start] {
        init();
        lvl = 5;
        hgt = 0;
        shstats = 1;
        shnext = 1;
        ctrls = 0;
        for (auto &r : field)
            for (int &c : r)
                c = 0;
        for (int &c : field[xblkrows])
            c = 1;
        drawscreen();
        if (dump_at_start)
            DUMP_USER = 1;
        int32_t before = gettmr();
        play();
        scenario::report("units", static_cast<long>(gettmr() - before));
        scenario::report("score", static_cast<long>(score));
        scenario::report("rows", static_cast<long>(rclr));
        scenario::report("field", field_picture());
        scenario::report("stats", stats_text());
        close_door();
        return 0;
    };
    return scenario::run(s);
}

std::string empty_rows(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "........../";
    return s;
}

// The fixed deal starts Zig, Ell, Zag. The first piece is turned, moved
// four columns left and dropped; the two moves to the right that follow
// the drop wait through the landing and act on the Ell, which is then
// dropped in its turn; Esc drops the Zag, which counts and scores but is
// not planted. Drops from row 1 at level 5: 5 x 21 points each.
const std::string want_field = empty_rows(20) + ".#......../" + "##....#.../" + ".#....###./";
struct Keys {
    const char *keys;
    int refreshes;
};
const Keys KeysOfEverySetAndCaseQueuedKeysAndEscNotPlanted_cases[] = {
    {"KJJJJ LL ", 0},
    {"kjjjj ll ", 0},
    {"DSSSS0FF0", 0},
    {"dssss ff ", 0},
    {"54444 66 ", 0},
    {"kjjjjr ll ", 1},
    {"KJRJJJ LL ", 1},
    // The caller's cursor keys: Up turns, Left and Right move, Down drops.
    {"\x1b[A\x1b[D\x1b[D\x1b[D\x1b[D\x1b[B\x1b[C\x1b[C\x1b[B", 0},
    {"\x1bOA\x1bOD\x1b[1;5D\x1bOD\x1b[D\x1bOB\x1bOC\x1b[C\x1bOB", 0},
    {"K\x1b[DJ\x1b[DJ \x1b[C\x1b[15~L ", 0}, // mixed with letters; F5 does nothing
};

class KeysOfEverySetAndCaseQueuedKeysAndEscNotPlanted : public ::testing::TestWithParam<Keys> {};

TEST_P(KeysOfEverySetAndCaseQueuedKeysAndEscNotPlanted, Case)
{
    const Keys &k = GetParam();
    Result r = one_game({
        caller_sends(k.keys, new_piece),
        pc::ScriptStep{.kind = pc::ScriptStep::Nothing, .wait_for = new_piece},
        caller_sends("\x1b", new_piece),
    });
    ASSERT_EQ(r.exit_code, 0) << k.keys << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "field"), want_field) << k.keys;
    EXPECT_EQ(scenario::reported(r, "stats"), "0 0 0 1 1 1 0 = 3") << k.keys;
    EXPECT_EQ(scenario::reported(r, "score"), "315") << k.keys;
    EXPECT_EQ(count(r.caller, "\x1b[15;7HStakora " STKR_VERSION), 1 + k.refreshes) << k.keys;
}

INSTANTIATE_TEST_SUITE_P(PlayLoop, KeysOfEverySetAndCaseQueuedKeysAndEscNotPlanted,
                         ::testing::ValuesIn(KeysOfEverySetAndCaseQueuedKeysAndEscNotPlanted_cases),
                         test_names::case_name);

TEST(PlayLoop, ConsoleCursorKeysPlayAsTheCallersDo)
{
    const std::string want_field = empty_rows(20) + ".#......../" + "##....#.../" + ".#....###./";
    constexpr uint16_t UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00;
    std::vector<pc::ScriptStep> script = {scenario::sysop_key_word(UP, new_piece)};
    for (uint16_t k : {LEFT, LEFT, LEFT, LEFT, DOWN, RIGHT, RIGHT, DOWN})
        script.push_back(scenario::sysop_key_word(k));
    script.push_back(pc::ScriptStep{.kind = pc::ScriptStep::Nothing, .wait_for = new_piece});
    script.push_back(scenario::sysop_key_word(KEY_ESC, new_piece));
    Result r = one_game(script);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "field"), want_field);
    EXPECT_EQ(scenario::reported(r, "stats"), "0 0 0 1 1 1 0 = 3");
}

TEST(PlayLoop, DumpUserAtTheStartEndsTheGameAtOnce)
{
    // The caller's side takes nothing, so the play screen is still queued:
    // play() must neither wait for it nor deal a piece.
    pc::ScriptStep hold;
    hold.kind = pc::ScriptStep::CtsLow;
    Result r = one_game({hold}, true);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "score"), "0");
    EXPECT_EQ(scenario::reported(r, "rows"), "0");
    EXPECT_EQ(scenario::reported(r, "stats"), "0 0 0 0 0 0 0 = 0");
    EXPECT_EQ(scenario::reported(r, "field"), empty_rows(23));
    EXPECT_LE(std::stol(scenario::reported(r, "units")), 1);
    EXPECT_EQ(r.screen.find("\xDB\xDB"), std::string::npos) << r.screen; // no preview
}

TEST(PlayLoop, ClocksOverFiveSeconds)
{
    // The game clock counts whole seconds across midnight, the turn of a
    // year and past 2048, where the seconds since 1980 leave the signed
    // 32-bit range; the timer counts 18 units for 18.2 ticks.
    for (const char *start : {"2026-12-22 10:00:00", "2026-12-22 23:59:58", "2026-12-31 23:59:57",
                              "2048-01-19 03:14:05"}) {
        scenario::Scenario s;
        s.cfg.start_time = start;
        s.body = [] {
            uint32_t secs = static_cast<uint32_t>(clocksecs());
            int32_t units = gettmr();
            delay(5000);
            // As the play loop takes it: the difference of two wrapping counts.
            uint32_t passed = static_cast<uint32_t>(clocksecs()) - secs;
            scenario::report("secs", static_cast<long>(static_cast<int32_t>(passed)));
            scenario::report("units", static_cast<long>(gettmr() - units));
            return 0;
        };
        Result r = scenario::run(s);
        ASSERT_EQ(r.exit_code, 0) << start << r.stderr_text;
        EXPECT_EQ(scenario::reported(r, "secs"), "5") << start;
        EXPECT_EQ(scenario::reported(r, "units"), "90") << start; // 91 ticks
    }
}

} // namespace
