// Falling, sideways moves, turns, drops and planting against walls, floor
// and blocks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/stkr.h"
#include "tests/game/game_fixture.h"

namespace {

// The values are the piece numbers that place() stores in blk, so their order has to stay that of
// the piece table: BAR is 0, BOX 1 and so on up to LEL, 6.
enum Piece { BAR, BOX, TEE, ZIG, ZAG, ELL, LEL };

// Sets the piece's number, orientation and pivot without testing whether it fits, so a case can
// start from any position. Colour and character are left alone; a test that depends on them sets
// them itself.
void place(int b, int o, int r, int c)
{
    blk = static_cast<unsigned char>(b);
    orient = static_cast<unsigned char>(o);
    row = static_cast<unsigned char>(r);
    col = static_cast<unsigned char>(c);
}

// One action on a placed piece. Columns run from 0 to 9 and row 22 is the lowest free one. A lying
// bar in orientation 0 covers columns c - 2 to c + 1, so column 2 is its leftmost pivot and column
// 8 its rightmost.
struct Move {
    const char *what;
    int b, o, r, c;                           // the piece before
    int bottom;                               // row of the last picture line
    // The list does not own its strings' array. That array lives as long as the cases table
    // because each entry is built in place; a copy of a Move that outlived the table would point
    // to nothing.
    std::initializer_list<const char *> rows; // blocks in the field
    std::function<void()> act;
    // Equal to the starting values when the move is refused. The upright bar at column 8 stays at
    // orientation 1 because orientation 2 would cover columns 7 to 10, and 10 is past the wall.
    int o2, r2, c2; // the piece after
};

TEST(Motion, MovesAndTurns)
{
    // clang-format off
    const Move cases[] = {
        {"left, free", BAR, 0, 10, 5, 22, {}, [] { checkmv(mvleft); }, 0, 10, 4},
        {"left at the wall", BAR, 0, 10, 2, 22, {}, [] { checkmv(mvleft); }, 0, 10, 2},
        {"right at the wall", BAR, 0, 10, 8, 22, {}, [] { checkmv(mvright); }, 0, 10, 8},
        {"right, free", BAR, 0, 10, 7, 22, {}, [] { checkmv(mvright); }, 0, 10, 8},
        {"left into a block", TEE, 0, 21, 3, 22, {".#........", ".........."}, [] { checkmv(mvleft); }, 0, 21, 3},
        {"left into a block below the row", TEE, 0, 21, 3, 22, {"..........", "..#......."}, [] { checkmv(mvleft); }, 0, 21, 3},
        {"left past a block above the piece", TEE, 0, 21, 3, 22, {".#........", "..........", ".........."}, [] { checkmv(mvleft); }, 0, 21, 2},
        {"turn, free", TEE, 0, 10, 5, 22, {}, [] { checkrot(); }, 1, 10, 5},
        {"turn from 3 back to 0", TEE, 3, 10, 5, 22, {}, [] { checkrot(); }, 0, 10, 5},
        {"upright bar at the left wall cannot lie down", BAR, 1, 10, 0, 22, {}, [] { checkrot(); }, 1, 10, 0},
        {"... though it would lie one column further in", BAR, 1, 10, 1, 22, {}, [] { checkrot(); }, 2, 10, 1},
        {"upright bar two columns from the right wall", BAR, 1, 10, 8, 22, {}, [] { checkrot(); }, 1, 10, 8},
        {"lying bar on the bottom row cannot stand", BAR, 0, 22, 5, 22, {}, [] { checkrot(); }, 0, 22, 5},
        {"bar turning to stand into the row below the floor", BAR, 2, 21, 5, 22, {}, [] { checkrot(); }, 2, 21, 5},
        {"box next to the right wall", BOX, 1, 10, 9, 22, {}, [] { checkrot(); }, 1, 10, 9},
        {"box moves its square: up", BOX, 0, 10, 5, 22, {}, [] { checkrot(); }, 1, 10, 5},
        {"turn into a block", TEE, 0, 21, 5, 22, {"....#.....", ".........."}, [] { checkrot(); }, 0, 21, 5},
        {"bar turned at once: the cell above the field is free", BAR, 0, 1, 5, 22, {"#########."}, [] { checkrot(); }, 1, 1, 5},
        {"fall, free", ELL, 0, 5, 5, 22, {}, [] { mvblk(mvdown); }, 0, 6, 5},
        {"fall onto the floor refused", ELL, 0, 22, 5, 22, {}, [] { mvblk(mvdown); }, 0, 22, 5},
        {"fall onto a block refused", ZAG, 0, 20, 5, 22, {"..........", "......#..."}, [] { mvblk(mvdown); }, 0, 20, 5},
    };
    // clang-format on
    gt::onmachine([&] {
        for (const Move &m : cases) {
            gt::newfield();
            gt::setrows(m.bottom, m.rows);
            place(m.b, m.o, m.r, m.c);
            // The action works on the globals that setrows and place have just filled, so it has
            // to run after both.
            std::string out = gt::captured(m.act);
            EXPECT_EQ(orient, m.o2) << m.what;
            EXPECT_EQ(row, m.r2) << m.what;
            EXPECT_EQ(col, m.c2) << m.what;
            // Derived from the table rather than from the globals, so the output check below does
            // not depend on where the piece really went.
            bool moved = m.o2 != m.o || m.r2 != m.r || m.c2 != m.c;
            // A refused move sends nothing; a move erases and redraws.
            EXPECT_EQ(out.empty(), !moved) << m.what;
        }
    });
}

TEST(Motion, FallTest)
{
    struct Fall {
        const char *what;
        int b, o, r, c;
        int bottom;
        std::initializer_list<const char *> rows;
        // True when one step down would hit something. The ELL at row 20, column 5 would enter row
        // 21 at columns 4 to 6: a block at column 4 stops it, one at column 8 does not.
        bool blocked;
    };
    // clang-format off
    const Fall cases[] = {
        {"free",                                  BAR, 0, 10, 5, 22, {},                                 false},
        {"on the floor",                          BAR, 0, 22, 5, 22, {},                                 true},
        {"upright bar on the floor",              BAR, 1, 21, 5, 22, {},                                 true},
        {"a block under one cell",                ELL, 0, 20, 5, 22, {"....#.....", ".........."},       true},
        {"a block beside, not under",             ELL, 0, 20, 5, 22, {"........#.", ".........."},       false},
        {"new piece whose lower cells are taken", TEE, 0, 1,  5, 3,  {"..........", ".....#...."},       true},
    };
    // clang-format on
    gt::onmachine([&] {
        for (const Fall &f : cases) {
            gt::newfield();
            gt::setrows(f.bottom, f.rows);
            place(f.b, f.o, f.r, f.c);
            // check gives nonzero for blocked, so the result is reduced to a bool before it is
            // compared.
            EXPECT_EQ(check(mvdown) != 0, f.blocked) << f.what;
        }
    });
}

TEST(Motion, DropPoints)
{
    // Points are level x rows fallen + height + bonus. Level 5 from row 1 to row 22 with height 3
    // gives 5 x 21 + 3 = 108; a piece already at rest still earns its height and bonus.
    struct Drop {
        const char *what;
        int level, height, bonus, pivot;
        uint32_t points;
        int rests;
    } const cases[] = {
        {"level 5, height 3, next shown", 5, 3, 0, 1, 108, 22},
        {"level 0: only height and bonus", 0, 3, 1, 1, 4, 22},
        {"from row 12 at level 10", 10, 0, 1, 12, 101, 22},
        {"already resting: points all the same", 5, 0, 0, 22, 0, 22},
        {"already resting, with height", 5, 2, 1, 22, 3, 22},
    };
    gt::onmachine([&] {
        for (const Drop &d : cases) {
            gt::newfield();
            lvl = static_cast<unsigned char>(d.level);
            hgt = static_cast<unsigned char>(d.height);
            bns = d.bonus;
            // A start other than zero shows that the points are added to the score and do not
            // replace it.
            score = 1000;
            // The lying bar fills a single row, so its pivot comes to rest in row 22 itself and
            // the rows fallen are 22 - pivot.
            place(BAR, 0, d.pivot, 5);
            dropblk();
            EXPECT_EQ(score, 1000 + d.points) << d.what;
            EXPECT_EQ(row, d.rests) << d.what;
            // The flag is expected even when the piece had no row left to fall.
            EXPECT_EQ(dropped, 1) << d.what;
        }
    });
}

TEST(Motion, DropRestsOnBlocks)
{
    gt::onmachine([] {
        gt::newfield();
        gt::setrows(22, {"..........", "..........", ".....#....", ".........."});
        place(TEE, 0, 1, 5); // the stem below the pivot lands on the block in row 21
        dropblk();
        // With the pivot in row 19 the stem is in row 20; one step more would put it on the block
        // in row 21.
        EXPECT_EQ(row, 19);
    });
}

TEST(Motion, PlantingKeepsOnlyCellsInTheField)
{
    gt::onmachine([] {
        gt::newfield();
        // Differs from the 1 that the floor row holds, so a cell planted there would show.
        curr_color = 13;
        place(BAR, 1, 1, 4); // rows -1 to 2 of column 4
        plantblk();
        // The fourth cell, in row -1, has no place in the field and must be skipped, not written
        // in front of the array.
        for (int r = 0; r <= 2; r++)
            EXPECT_EQ(field[r][4], 13) << r;
        EXPECT_EQ(gt::rowtext(3), "..........");
        place(ZAG, 0, 22, 2); // its lower half would lie in the floor row
        plantblk();
        EXPECT_EQ(gt::rowtext(22), ".##.......");
        // Columns 2 and 3 are where the lower half of ZAG would go. They must keep the floor's
        // value.
        EXPECT_EQ(field[23][2], 1);
        EXPECT_EQ(field[23][3], 1);
    });
}

TEST(Motion, PieceDrawnRowByRowAndNothingAboveTheField)
{
    gt::onmachine([] {
        gt::newfield();
        curr_color = 10;
        place(BAR, 1, 1, 5); // cells in rows -1, 0, 1 and 2
        std::string out = gt::captured([] { drawblk('\xB1'); });
        // Colour 10 is sent as bright green. Field column c starts at screen column 29 + 2c, so
        // column 5 is at 39, and each cell is two characters wide. Row 0 is sent; row -1 is not.
        EXPECT_EQ(out, "\x1b[0;1;32m"
                       "\x1b[0;39H\xB1\xB1"
                       "\x1b[1;39H\xB1\xB1"
                       "\x1b[2;39H\xB1\xB1");
        // With the pivot in column 0 one cell lies in column -1. It is still sent, at screen
        // column 27, so only rows above the field are left out, not columns beside it.
        place(ZAG, 0, 10, 0);
        out = gt::captured([] { drawblk(' '); });
        // Neighbouring cells of a row go out as one run: one cursor position, then four blanks for
        // two cells.
        EXPECT_EQ(out, "\x1b[0;1;32m"
                       "\x1b[10;27H    "
                       "\x1b[11;29H    ");
    });
}

} // namespace
