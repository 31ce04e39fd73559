// The rotated piece table and the random source.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "game/stkr.h"
#include "tests/game/game_fixture.h"

namespace {

using Cells = std::set<std::pair<int, int>>;

// The table holds only the cells around the pivot, as row and column offsets, so the pivot {0, 0}
// is put in first. A set ignores the order of the entries, and a duplicate entry would leave it a
// cell short of the picture.
Cells cells_of(int b, int o)
{
    Cells s{{0, 0}};
    for (int i = 0; i < blksiz; i++)
        s.insert({xblktab[b][o][i][0], xblktab[b][o][i][1]});
    return s;
}

// A 5 x 5 picture centred on the pivot (row 2, column 2): '#' is a cell.
Cells cells_of(const char *pic)
{
    // Reads exactly 25 characters, so each picture needs five full rows. Index 11 gives row 11 / 5
    // - 2 = 0 and column 11 % 5 - 2 = -1, the cell left of the pivot. The centre, index 12, must
    // be '#', because the table's set always has {0, 0}.
    Cells s;
    for (int i = 0; i < 25; i++)
        if (pic[i] == '#')
            s.insert({i / 5 - 2, i % 5 - 2});
    return s;
}

// The expected shapes of one piece. A clockwise quarter turn takes the cell (r, c) to (c, -r)
// about the pivot: the Tee's stem at (1, 0) in orientation 0 is at (0, -1) in orientation 1.
struct Rotation {
    int piece;
    const char *pics[4]; // orientations 0 to 3, each a quarter turn clockwise
};

// Drawn by hand: five rows of five, the pivot in the middle.
const Rotation rotations[] = {
    {0, // Bar
     {
         "....."
         "....."
         "####."
         "....."
         ".....",
         "..#.."
         "..#.."
         "..#.."
         "..#.."
         ".....",
         "....."
         "....."
         ".####"
         "....."
         ".....",
         "....."
         "..#.."
         "..#.."
         "..#.."
         "..#..",
     }},
    {1, // Box
     {
         "....."
         "....."
         ".##.."
         ".##.."
         ".....",
         "....."
         ".##.."
         ".##.."
         "....."
         ".....",
         "....."
         "..##."
         "..##."
         "....."
         ".....",
         "....."
         "....."
         "..##."
         "..##."
         ".....",
     }},
    {2, // Tee
     {
         "....."
         "....."
         ".###."
         "..#.."
         ".....",
         "....."
         "..#.."
         ".##.."
         "..#.."
         ".....",
         "....."
         "..#.."
         ".###."
         "....."
         ".....",
         "....."
         "..#.."
         "..##."
         "..#.."
         ".....",
     }},
    {3, // Zig
     {
         "....."
         "....."
         ".###."
         "..#.."
         ".....",
         "....."
         "..#.."
         ".##.."
         "..#.."
         ".....",
         "....."
         "..#.."
         ".###."
         "....."
         ".....",
         "....."
         "..#.."
         "..##."
         "..#.."
         ".....",
     }},
    {4, // Zag
     {
         "....."
         "....."
         ".##.."
         "..##."
         ".....",
         "....."
         "..#.."
         ".##.."
         ".#..."
         ".....",
         "....."
         ".##.."
         "..##."
         "....."
         ".....",
         "....."
         "...#."
         "..##."
         "..#.."
         ".....",
     }},
    {5, // Ell
     {
         "....."
         ".#..."
         ".###."
         "....."
         ".....",
         "....."
         "..##."
         "..#.."
         "..#.."
         ".....",
         "....."
         "....."
         ".###."
         "...#."
         ".....",
         "....."
         "..#.."
         "..#.."
         ".##.."
         ".....",
     }},
    {6, // Lel
     {
         "....."
         "...#."
         ".###."
         "....."
         ".....",
         "....."
         "..#.."
         "..#.."
         "..##."
         ".....",
         "....."
         "....."
         ".###."
         ".#..."
         ".....",
         "....."
         ".##.."
         "..#.."
         "..#.."
         ".....",
     }},
};

// Compares the sets for all 28 pairs of piece and orientation. Since both sides are offsets from
// the pivot, a right shape around a wrong pivot fails as well.
TEST(Pieces, EveryOrientationOfEveryPiece)
{
    gt::onmachine([] {
        gt::newfield();
        for (const Rotation &rot : rotations)
            for (int o = 0; o < 4; o++)
                EXPECT_EQ(cells_of(rot.piece, o), cells_of(rot.pics[o]))
                    << titletab[rot.piece] << " orientation " << o;
    });
}

// Pieces 2 and 3 are separate numbers with one shape, and the pictures above say the same. A
// change to the cells of only one of them fails here.
TEST(Pieces, ZigIsTeeCellForCell)
{
    gt::onmachine([] {
        gt::newfield();
        for (int o = 0; o < 4; o++)
            EXPECT_EQ(cells_of(3, o), cells_of(2, o)) << o;
    });
}

TEST(Random, FixedSequenceFromStateOne)
{
    // Sets the state by hand, so the sequence does not depend on draws made by earlier tests.
    rndstate = 1;
    // The order matters, as each call moves the state on. FirstPiecesOfAGame uses these same ten
    // numbers, so a change to the generator breaks both tests.
    const int first[] = {346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126};
    for (int v : first)
        EXPECT_EQ(rnd(), v);
}

TEST(Random, FirstPiecesOfAGame)
{
    // The first draw names the first piece; each piece then draws its colour,
    // its character and the piece after it.
    gt::onmachine([] {
        // Nothing in this test sets rndstate, yet the numbers expected below start at 346, so the
        // state has to be 1 again by the time of the first draw.
        gt::newfield();
        // The first piece has no piece before it to draw it, so this draw is made here: 346 % 7 =
        // 3. mkblk then makes three draws a piece, and three pieces bring the total to ten.
        nextblk = static_cast<unsigned char>(rnd() % nblocks);
        // Each row's next is the blk of the row after it. In numbers the pieces are 3, 5 and 4,
        // with 4 waiting at the end.
        struct Dealt {
            int blk, color;
            char ch;
            int next;
        } const expect[] = {
            {346 % 7, blkclrtab[130 % 6], chartab[10982 % 4], 1090 % 7},
            {1090 % 7, blkclrtab[11656 % 6], chartab[7117 % 4], 17595 % 7},
            {17595 % 7, blkclrtab[6415 % 6], chartab[22948 % 4], 31126 % 7},
        };
        for (const Dealt &d : expect) {
            // Takes the waiting nextblk as the current piece before drawing a new one. The colour,
            // character and next piece must be drawn in that order, or each would get another's
            // number.
            mkblk();
            EXPECT_EQ(blk, d.blk);
            EXPECT_EQ(curr_color, d.color);
            EXPECT_EQ(ch, d.ch);
            EXPECT_EQ(nextblk, d.next);
            // A new piece starts at the fixed spot and in orientation 0; neither takes a draw from
            // the random source.
            EXPECT_EQ(row, mkrow);
            EXPECT_EQ(col, mkcol);
            EXPECT_EQ(orient, 0);
        }
    });
}

} // namespace
