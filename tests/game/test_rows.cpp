// Full rows: removal, points, multiple clears and level rises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/stkr.h"
#include "tests/game/game_fixture.h"
#include "tests/support/test_names.h"

namespace {

// One landing and what checkrows must make of it. Each full row gives level x 5 x row number +
// height + bonus, and two or more give a further level x 3 x count, with the bonus again. Rows 21
// and 22 at level 1 give 105 + 110 + 6 = 221.
struct Clear {
    const char *what;
    // A vector, so the copies that ValuesIn makes of the cases hold their own row lists.
    std::vector<const char *> before; // rows ending at row 22
    // Five rows are tested, from two above the pivot to two below it, which is as far as a bar can
    // reach. With the pivot at 22 a full row 19 therefore stays.
    int pivot;                        // row of the landed piece's pivot
    int level, rows_before, height, bonus;
    std::vector<const char *> after; // the same rows afterwards
    // The level is raised before the row is scored: the tenth row from level 0 gives 1 x 5 x 22 =
    // 110, not 0.
    uint32_t points;
    // In these cases a rise comes when the row count reaches 10 x (level + 1): 10 from level 0, 60
    // from level 5. There is none above level 10.
    int level_after, rows_after;
};

const char *const F = "##########";
const char *const E = "..........";

// clang-format off
const Clear clear_cases[] = {
    // what                                  before (down to row 22)              pivot lvl rows hgt bns
    //                                       after                                points                                                        lvl rows
    {"one row: no multiple-clear item",      {".#........", F},                   22,   2,  0,   0,  0,
                                             {E, ".#........"},                   2 * 5 * 22,                                                   2,  1},
    {"one row with height and bonus",        {F},                                 21,   2,  0,   3,  1,
                                             {E},                                 2 * 5 * 22 + 4,                                               2,  1},
    {"four rows by an upright bar at level 10", {"#.........", F, F, F, F},       20,   10, 0,   0,  0,
                                             {E, E, E, E, "#........."},          10 * 5 * (19 + 20 + 21 + 22) + 10 * 3 * 4,                    10, 4},
    {"two rows split by a non-full row",     {"..#.......", F, "####.#####", F},  21,   1,  0,   0,  0,
                                             {E, E, "..#.......", "####.#####"},  1 * 5 * 20 + 1 * 5 * 22 + 1 * 3 * 2,                          1,  2},
    {"three rows, bonus on every item",      {F, F, F},                           21,   1,  0,   0,  1,
                                             {E, E, E},                           (5 * 20 + 1) + (5 * 21 + 1) + (5 * 22 + 1) + (3 * 3 + 1),    1,  3},
    {"full row outside the five tested stays", {F, E, E, "#........."},           22,   1,  0,   0,  0,
                                             {F, E, E, "#........."},             0,                                                            1,  0},
    {"the tenth row from level 0 scores at level 1", {F},                         22,   0,  9,   0,  0,
                                             {E},                                 1 * 5 * 22,                                                   1,  10},
    {"from level 5 the first rise comes at 60", {F},                              22,   5,  9,   0,  0,
                                             {E},                                 5 * 5 * 22,                                                   5,  10},
    {"from level 5 at the 60th row",         {F},                                 22,   5,  59,  0,  0,
                                             {E},                                 6 * 5 * 22,                                                   6,  60},
    {"two rows crossing a rise: the second at the new level", {F, F},             22,   0,  9,   0,  0,
                                             {E, E},                              1 * 5 * 21 + 1 * 5 * 22 + 1 * 3 * 2,                          1,  11},
    {"no rise above level 10",               {F},                                 22,   10, 109, 0,  0,
                                             {E},                                 10 * 5 * 22,                                                  10, 110},
};
// clang-format on

class ClearingScoringAndLevels : public ::testing::TestWithParam<Clear> {};

TEST_P(ClearingScoringAndLevels, Case)
{
    const Clear &c = GetParam();
    gt::onmachine([&] {
        gt::newfield();
        // Puts the last string in row 22: four strings start at row 19, a single one at row 22.
        int top = 23 - static_cast<int>(c.before.size());
        for (size_t i = 0; i < c.before.size(); i++)
            gt::setrows(top + static_cast<int>(i), {c.before[i]});
        row = static_cast<unsigned char>(c.pivot);
        lvl = static_cast<unsigned char>(c.level);
        // The level is set by hand, so its delay has to be set with it; otherwise the tdel check
        // would fail in the cases without a rise.
        tdel = tdeltab[c.level];
        rclr = static_cast<uint16_t>(c.rows_before);
        hgt = static_cast<unsigned char>(c.height);
        bns = c.bonus;
        checkrows();
        // Uses the same top as before, so after needs as many strings as before for the two
        // pictures to line up.
        for (size_t i = 0; i < c.after.size(); i++)
            EXPECT_EQ(gt::rowtext(top + static_cast<int>(i)), c.after[i]) << "row " << top + i;
        // Compared with the points alone, which relies on the score being 0 after newfield.
        EXPECT_EQ(score, c.points);
        EXPECT_EQ(lvl, c.level_after);
        EXPECT_EQ(tdel, tdeltab[c.level_after]);
        EXPECT_EQ(rclr, c.rows_after);
    });
}

// The descriptions become the test names, and googletest wants those unique within a suite, so two
// cases must not share one.
INSTANTIATE_TEST_SUITE_P(Rows, ClearingScoringAndLevels, ::testing::ValuesIn(clear_cases),
                         [](const auto &info) { return test_names::identifier(info.param.what); });

TEST(Rows, RowZeroCountsWithIndexZero)
{
    gt::onmachine([] {
        gt::newfield();
        gt::setrows(0, {F});
        gt::setrows(2, {"#........."});
        // Pivot 1 brings row 0 into the five tested rows, and with it row -1, which is outside the
        // field.
        row = 1;
        lvl = 4;
        hgt = 2;
        bns = 1;
        std::string out = gt::captured([] { checkrows(); });
        EXPECT_EQ(score, 3u); // 4 x 5 x 0 + 2 + 1
        EXPECT_EQ(rclr, 1);
        EXPECT_EQ(gt::rowtext(0), E);
        EXPECT_EQ(gt::rowtext(2), "#.........");
        EXPECT_EQ(out, ""); // row 0 is never drawn
    });
}

TEST(Rows, RedrawsChangedCellsFromTheRemovedRowUpRightToLeft)
{
    gt::onmachine([] {
        gt::newfield();
        gt::setrows(22, {"...#......", F});
        // Gives the block a colour of its own, so that it can be followed as it sinks from row 21
        // to row 22.
        field[21][3] = 14;
        ch = '\xB0';
        row = 22;
        // The argument is an offset from the pivot row, so 0 tests row 22 alone.
        std::string out = gt::captured([] { checkrow(0); });
        // The bytes expected for one emptied cell: colour, position and two blanks. Column 9 is at
        // 29 + 18 = 47. Each cell is sent separately, even next to another blank one.
        auto blank = [](int r, int c) {
            return "\x1b[0;2;30m\x1b[" + std::to_string(r) + ";" + std::to_string(29 + 2 * c) +
                   "H  ";
        };
        std::string want;
        // All ten cells of row 22 change: nine become empty, and column 3 is a block before and
        // after but takes another colour, so it is sent too.
        for (int c = 9; c >= 4; c--)
            want += blank(22, c);
        want += "\x1b[0;1;33m\x1b[22;35H\xB0\xB0"; // the sunk block, in its colour
        for (int c = 2; c >= 0; c--)
            want += blank(22, c);
        // Only column 3 of row 21 held a block, so it is the only cell sent there; cells that were
        // empty and stay empty send nothing.
        want += blank(21, 3);
        EXPECT_EQ(out, want);
        EXPECT_EQ(field[22][3], 14);
    });
}

} // namespace
