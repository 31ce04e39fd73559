// The ANSI kit, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ankit/ankit.h"
#include "tests/game/game_fixture.h"

namespace {

using namespace std::string_literals;

std::string cuph(int r, int c)
{
    return "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
}

// `what` labels a failure, `call` runs under `captured`, and `bytes` is the complete output
// expected from it.
struct Case {
    const char *what;
    std::function<void()> call;
    std::string bytes;
};

TEST(Ankit, Sequences)
{
    // Foreground colours start with a reset, then 5 for blinking (+128), then 1 for colours from 8
    // up or 2 below. The low three bits have red and blue swapped against ANSI: 14 is 8 + 6, and 6
    // (110) becomes 3 (011), giving "1;33"; background 3 (011) becomes 6, giving 46.
    const Case cases[] = {
        {"clrscna", [] { clrscna(); }, "\x1b[2J"},
        {"cup", [] { cup(5, 40); }, "\x1b[5;40H"},
        {"cup row 0", [] { cup(0, 29); }, "\x1b[0;29H"},
        {"cuu", [] { cuu(3); }, "\x1b[3A"},
        {"cud", [] { cud(12); }, "\x1b[12B"},
        {"cuf", [] { cuf(1); }, "\x1b[1C"},
        {"cub", [] { cub(80); }, "\x1b[80D"},
        {"resetclrs", [] { resetclrs(); }, "\x1b[0m"},
        {"yellow", [] { forecolor(14); }, "\x1b[0;1;33m"},
        {"light grey", [] { forecolor(7); }, "\x1b[0;2;37m"},
        {"blue", [] { forecolor(1); }, "\x1b[0;2;34m"},
        {"black", [] { forecolor(0); }, "\x1b[0;2;30m"},
        {"brown", [] { forecolor(6); }, "\x1b[0;2;33m"},
        {"light red blinking", [] { forecolor(12 + 128); }, "\x1b[0;5;1;31m"},
        {"white blinking", [] { forecolor(15 + 128); }, "\x1b[0;5;1;37m"},
        {"red background", [] { backcolor(4); }, "\x1b[41m"},
        {"cyan background", [] { backcolor(3); }, "\x1b[46m"},
    };
    // All cases share one machine and run in order, but each capture starts with an empty string.
    gt::onmachine([&] {
        for (const Case &c : cases)
            EXPECT_EQ(gt::captured(c.call), c.bytes) << c.what;
    });
}

TEST(Ankit, Lines)
{
    const std::string h = "\xC4", v = "\xB3";
    // linerow takes row, from, to, while linecol takes column, from, to; cuph always wants the row
    // first. Printing moves the cursor right by itself, so only a rightward line gets by with one
    // move: columns 5 to 8 need one move and four characters. The other directions must place the
    // cursor for each cell.
    const Case cases[] = {
        {"left to right: one move", [] { linerow(3, 5, 8); }, cuph(3, 5) + h + h + h + h},
        {"equal ends: one character", [] { linerow(3, 7, 7); }, cuph(3, 7) + h},
        {"right to left: a move per cell", [] { linerow(9, 4, 2); },
         cuph(9, 4) + h + cuph(9, 3) + h + cuph(9, 2) + h},
        {"down", [] { linecol(10, 2, 4); }, cuph(2, 10) + v + cuph(3, 10) + v + cuph(4, 10) + v},
        {"up", [] { linecol(10, 4, 3); }, cuph(4, 10) + v + cuph(3, 10) + v},
        {"one cell", [] { linecol(1, 6, 6); }, cuph(6, 1) + v},
    };
    gt::onmachine([&] {
        for (const Case &c : cases)
            EXPECT_EQ(gt::captured(c.call), c.bytes) << c.what;
    });
}

TEST(Ankit, BoxEdgesInDrawingOrder)
{
    const std::string h = "\xC4", v = "\xB3";
    // Top left to right, right side down, bottom right to left, left side up.
    const std::string box34 = cuph(1, 1) + "\xDA" + cuph(1, 2) + h + h + cuph(1, 4) + "\xBF" +
                              cuph(2, 4) + v + cuph(3, 4) + "\xD9" + cuph(3, 3) + h + cuph(3, 2) +
                              h + cuph(3, 1) + "\xC0" + cuph(2, 1) + v;
    // No interior column: each edge line draws both ends, over the corners
    // (the bottom one, from 5 to 6, runs left to right).
    const std::string thin = cuph(2, 5) + "\xDA" + cuph(2, 6) + h + cuph(2, 5) + h + cuph(2, 6) +
                             "\xBF" + cuph(3, 6) + v + cuph(4, 6) + "\xD9" + cuph(4, 5) + h + h +
                             cuph(4, 5) + "\xC0" + cuph(3, 5) + v;
    // Arguments are top, left, bottom, right. In the 3 by 4 box the top edge covers columns 2 to
    // 3. In the thin box it would run from 5 + 1 = 6 to 6 - 1 = 5, so linerow goes leftward and
    // overwrites the corner at column 5, while the right corner is drawn afterwards and survives.
    gt::onmachine([&] {
        EXPECT_EQ(gt::captured([] { boxa(1, 1, 3, 4); }), box34);
        EXPECT_EQ(gt::captured([] { boxa(2, 5, 4, 6); }), thin);
    });
}

} // namespace
