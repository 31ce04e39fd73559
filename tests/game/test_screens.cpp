// The screens as the local console's ANSI driver renders them: the options
// screen, the champions screen and the play screen, cell by cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/link/door.h"
#include "game/stkr.h"
#include "platform/machine.h"
#include "tests/game/game_fixture.h"
#include "tests/support/scenario.h"

namespace {

// 1-based row and column, as the screens are described.
uint8_t chr(int r, int c) { return pc::screen_cells()[(r - 1) * 80 + c - 1].ch; }
// The attribute is the PC text byte: foreground in the low four bits, background and blink in the
// high four. Hence 0x1E is yellow on blue, and the tests take atr >> 4 where only the background
// matters.
uint8_t atr(int r, int c) { return pc::screen_cells()[(r - 1) * 80 + c - 1].attr; }
std::string text(int r, int c, int n) { return pc::screen_row_text(r - 1).substr(c - 1, n); }

// A stretch of one row, from col1 to col2 with both ends included, whose cells share one
// attribute.
struct Run {
    int row, col1, col2;
    uint8_t ch; // 0: any character
    uint8_t attr;
};

void expect_runs(std::initializer_list<Run> runs)
{
    for (const Run &r : runs)
        for (int c = r.col1; c <= r.col2; c++) {
            // With ch 0 only the colour is compared, which suits text whose wording is checked
            // separately through text().
            if (r.ch) {
                EXPECT_EQ(chr(r.row, c), r.ch) << "row " << r.row << " col " << c;
            }
            EXPECT_EQ(atr(r.row, c), r.attr) << "row " << r.row << " col " << c;
        }
}

// Must run inside onmachine and before drawing. Copying initchoice back over choice undoes what an
// earlier case selected, so the options start again from level 5, height 0, both displays on and
// the J K L keys.
void screen_setup()
{
    gt::newfield();
    graphics = 1;
    display = 1;
    std::memcpy(choice, initchoice, sizeof choice);
}

TEST(Screens, OptionsScreenLayout)
{
    gt::onmachine([] {
        screen_setup();
        std::strcpy(bbsname, "The Test Board");
        // captured returns what was sent to the caller; it is dropped here because this test looks
        // at the cells of the local screen instead.
        gt::captured([] { drawoptions(); });
        // The name: box-drawing characters only, in yellow and light green.
        int drawn = 0;
        for (int r = 1; r <= 4; r++)
            for (int c = 1; c <= 80; c++) {
                uint8_t ch = chr(r, c);
                if (ch == ' ')
                    continue;
                drawn++;
                EXPECT_TRUE(c >= 22 && c <= 50) << r << "," << c;
                // strchr converts its argument to char, so codes from 0x80 up match whether char
                // is signed or not. The comma is the one character let through that is not
                // box-drawing.
                EXPECT_NE(std::strchr("\xC4\xC2\xBF\xDA\xC3\xB3\xC1\xC0\xD9,", ch), nullptr);
                EXPECT_TRUE(atr(r, c) == 0x0E || atr(r, c) == 0x0A) << r << "," << c;
            }
        // The loop skips blanks, so an empty screen would pass it without a single check; this
        // count demands that something was drawn.
        EXPECT_GT(drawn, 40);
        EXPECT_EQ(chr(5, 25), ' ');
        EXPECT_NE(chr(5, 26), ' ');
        EXPECT_EQ(atr(5, 26), 0x0A);
        // Checking the columns just outside, 9 and 19, fixes the edges of the grey area, where a
        // fill one cell too wide would otherwise go unnoticed.
        for (int r = 6; r <= 12; r++) {
            for (int c = 10; c <= 18; c++)
                EXPECT_EQ(atr(r, c) >> 4, 7) << r << "," << c;
            EXPECT_EQ(atr(r, 9) >> 4, 0);
            EXPECT_EQ(atr(r, 19) >> 4, 0);
        }
        for (int r = 13; r <= 17; r++) {
            for (int c = 1; c <= 18; c++)
                EXPECT_EQ(atr(r, c), 0x71) << r << "," << c;
            EXPECT_EQ(atr(r, 19) >> 4, 0);
        }
        // The big blocks are 4 columns by 2 rows each: columns 58 to 69 in rows 9 and 10 are three
        // of them side by side, with one more above the left end. The ' ' runs at columns 58 and
        // 62 check that the shapes stop where they should. The 0x25 runs are the top and bottom of
        // the options box; its sides follow in the loop.
        expect_runs({
            {7, 58, 61, 0xDB, 0x0C},  {8, 58, 61, 0xDB, 0x0C},  {9, 58, 69, 0xDB, 0x0C},
            {10, 58, 69, 0xDB, 0x0C}, {7, 62, 62, ' ', 0x07},   {8, 22, 28, 0, 0x09},
            {8, 37, 44, 0, 0x09},     {8, 31, 34, 0, 0x06},     {8, 46, 55, 0, 0x06},
            {11, 23, 23, 0xDA, 0x25}, {11, 24, 49, 0xC4, 0x25}, {11, 50, 50, 0xBF, 0x25},
            {19, 23, 23, 0xC0, 0x25}, {19, 24, 49, 0xC4, 0x25}, {19, 50, 50, 0xD9, 0x25},
            {12, 25, 38, 0, 0x0A},    {13, 25, 39, 0, 0x0A},    {14, 25, 35, 0, 0x0E},
            {15, 25, 35, 0, 0x0E},    {16, 35, 48, 0, 0x02},    {17, 25, 33, 0, 0x0A},
            {12, 41, 41, '>', 0x0E},  {12, 44, 44, '5', 0x0C},  {13, 44, 44, '0', 0x0C},
            {14, 42, 44, 0, 0x0C},    {15, 42, 44, 0, 0x0C},    {17, 37, 37, 'J', 0x0C},
            {17, 41, 41, 'K', 0x0C},  {17, 45, 45, 'L', 0x0C},  {17, 59, 62, 0xDB, 0x06},
            {18, 59, 62, 0xDB, 0x06}, {19, 55, 62, 0xDB, 0x06}, {20, 55, 62, 0xDB, 0x06},
            {21, 59, 62, 0xDB, 0x06}, {22, 59, 62, 0xDB, 0x06}, {17, 58, 58, ' ', 0x07},
            {21, 58, 58, ' ', 0x07},  {20, 22, 26, 0, 0x0D},    {20, 28, 33, 0, 0x03},
            {20, 38, 44, 0, 0x0D},    {20, 46, 51, 0, 0x03},    {21, 21, 27, 0, 0x0D},
            {21, 29, 39, 0, 0x03},    {21, 43, 47, 0, 0x0D},    {21, 49, 52, 0, 0x03},
            {11, 58, 74, 0, 0x0D},    {13, 66, 67, 0, 0x0D},    {14, 58, 61, 0, 0x0E},
        });
        for (int r = 12; r <= 18; r++) {
            EXPECT_EQ(chr(r, 23), 0xB3) << r;
            EXPECT_EQ(chr(r, 50), 0xB3) << r;
            EXPECT_EQ(atr(r, 50), 0x25) << r;
        }
        // The 34 cells leave 4 for STKR_VERSION (9 before it, 21 after), as does the 12-cell title
        // on the play screen. A version of another length moves the text behind it and fails both
        // checks.
        EXPECT_EQ(text(8, 22, 34), "VERSION  " STKR_VERSION "  COMPILED 04/19/1991");
        EXPECT_EQ(text(12, 25, 20), "Initial Level:  >  5");
        EXPECT_EQ(text(13, 25, 20), "Initial Height:    0");
        EXPECT_EQ(text(14, 25, 20), "Show Stats:      Yes");
        EXPECT_EQ(text(15, 25, 20), "Show Next :      Yes");
        EXPECT_EQ(text(16, 35, 14), "Left Rot Right");
        EXPECT_EQ(text(17, 25, 21), "Controls:   J   K   L");
        EXPECT_EQ(text(20, 22, 30), "Tab - Select    Enter - Accept");
        EXPECT_EQ(text(21, 21, 32), "Space - Next Choice   Esc - Quit");
        EXPECT_EQ(text(14, 58, 14), "The Test Board");
        EXPECT_EQ(text(11, 58, 17), "Brought to you by");
        EXPECT_EQ(text(23, 1, 80), std::string(80, ' ')); // nothing below the art
    });
}

// The sysop's name from the drop file on the line between "Brought to you
// by" and "of", in their colour; nothing there without one.
TEST(Screens, OptionsScreenSysopName)
{
    // shown is the full 15-cell field, padded with blanks, so leftovers behind a short name are
    // caught. Blanks around the name are dropped: "  Al  " appears as "Al" at the left edge. The
    // last name has exactly 15 characters and fills the field without padding.
    struct Case {
        const char *given, *shown;
    } cases[] = {
        {"JANE SYSOP", "JANE SYSOP     "},
        {"", "               "},
        {"  Al  ", "Al             "},
        {"JANE\x0DSYSOP", "JANE SYSOP     "}, // a control byte cannot move the cursor
        {"SIXTEEN CHARS..", "SIXTEEN CHARS.."},
    };
    for (const Case &c : cases)
        gt::onmachine([&c] {
            screen_setup();
            std::strcpy(sysop_name, c.given);
            gt::captured([] { drawoptions(); });
            EXPECT_EQ(text(12, 58, 15), c.shown) << c.given;
            // The lines above and below must stay as they are whatever the name holds.
            EXPECT_EQ(text(11, 58, 17), "Brought to you by");
            EXPECT_EQ(text(13, 66, 2), "of");
            if (c.given[0]) {
                EXPECT_EQ(atr(12, 58), 0x0D) << c.given;
            }
            // sysop_name is a global that screen_setup does not reset here, so it is emptied
            // rather than left for a later drawing of the options.
            sysop_name[0] = 0;
        });
}

TEST(Screens, OptionValuesAndMarker)
{
    gt::onmachine([] {
        screen_setup();
        gt::captured([] { drawoptions(); });
        opt = 0;
        // Space on a level of 10 wraps to 0.
        choice[0].mod = 10;
        // select_opt acts on the choice that opt points to and redraws its value, right-aligned in
        // columns 42 to 44.
        gt::captured([] { select_opt(); });
        EXPECT_EQ(text(12, 42, 3), "  0");
        EXPECT_EQ(atr(12, 44), 0x0C);
        // Tab four times: the marker on Controls, the old ones blanked.
        for (int i = 0; i < 4; i++)
            gt::captured([] { movcur(); });
        EXPECT_EQ(opt, 4);
        // The marker stands in column 41 for the upper options but in column 35 for Controls,
        // whose keys take up columns 36 to 45. Moving it must blank the old place in the right
        // column.
        EXPECT_EQ(chr(12, 41), ' ');
        EXPECT_EQ(chr(15, 41), ' ');
        EXPECT_EQ(chr(17, 35), '>');
        // The order in which Space steps from the initial J K L. The third step wraps round to it,
        // and the positions 0, 1 and 2 are the values ctrls takes.
        const char *sets[] = {" S   D   F", " 4   5   6", " J   K   L"};
        for (const char *s : sets) {
            gt::captured([] { select_opt(); });
            EXPECT_EQ(text(17, 36, 10), s);
        }
        gt::captured([] { movcur(); });
        EXPECT_EQ(opt, 0); // the fifth Tab: back on the level
        EXPECT_EQ(chr(17, 35), ' ');
        EXPECT_EQ(chr(12, 41), '>');
        // Two moves from the level lead to option 2, Show Stats.
        gt::captured([] {
            movcur();
            movcur();
            select_opt();
        });
        // The blank after "No" matters: it covers the last letter of "Yes".
        EXPECT_EQ(text(14, 42, 3), "No ");
        gt::captured([] { select_opt(); });
        EXPECT_EQ(text(14, 42, 3), "Yes");
        // A later screen shows the values last chosen.
        gt::captured([] { drawoptions(); });
        EXPECT_EQ(text(12, 42, 3), "  0");
        // opt was left at 2, yet a fresh drawing puts the marker on the level again.
        EXPECT_EQ(chr(12, 41), '>');
    });
}

TEST(Screens, OptionsKeys)
{
    // One run of getoptions: the keys typed and the globals expected afterwards. In "Tab walks the
    // choices" the first Space raises the height to 1, the one after two more Tabs turns Show Next
    // off, and the last two bring Controls to 2.
    struct Keys {
        const char *what;
        std::vector<pc::ScriptStep> script; // typed at the local keyboard
        bool dropped;                       // the caller must be dropped already
        int lvl, hgt, stats, next, ctrls, endgame;
    };
    const uint16_t F1 = 0x3B00; // a function key the sysop keys leave alone
    // The cases with ignored keys end in Space and Enter and expect level 6, which shows that the
    // marker did not move and that input still works after them. A cursor key word has its scan
    // code in the high byte and 0 in the low one; 0x4B00 must not be taken for the letter K, whose
    // code is 4Bh.
    const Keys cases[] = {
        {"Enter takes the defaults", {scenario::sysop_keys("\r")}, false, 5, 0, 1, 1, 0, 0},
        {"Space steps the marked choice", {scenario::sysop_keys("   \r")}, false, 8, 0, 1, 1, 0, 0},
        {"Tab walks the choices",
         {scenario::sysop_keys("\t \t\t \t  \r")},
         false,
         5,
         1,
         1,
         0,
         2,
         0},
        {"the fifth Tab is back on the level",
         {scenario::sysop_keys("\t\t\t\t\t \r")},
         false,
         6,
         0,
         1,
         1,
         0,
         0},
        {"other keys change nothing",
         {scenario::sysop_keys("xK9q\b"), scenario::sysop_key_word(F1),
          scenario::sysop_keys(" \r")},
         false,
         6,
         0,
         1,
         1,
         0,
         0},
        {"cursor keys change nothing",
         {scenario::sysop_key_word(0x4800), scenario::sysop_key_word(0x5000),
          scenario::sysop_key_word(0x4B00), scenario::sysop_key_word(0x4D00),
          scenario::sysop_keys(" \r")},
         false,
         6,
         0,
         1,
         1,
         0,
         0},
        {"Esc ends the visit and still hands over the choices",
         {scenario::sysop_keys("\t\t \x1b")},
         false,
         5,
         0,
         0,
         1,
         0,
         1},
        {"a dropped caller leaves at once", {scenario::sysop_keys(" \r")}, true, 5, 0, 1, 1, 0, 1},
    };
    for (const Keys &k : cases) {
        gt::onmachine(k.script, [&] {
            screen_setup();
            min_left = 1440; // no door opened: a day, whatever the clock says
            first_init = 1;
            // Cleared first, so that a 1 found afterwards was set by getoptions.
            endgame = 0;
            // Set before the call, so the Space waiting in the script must not be acted on: the
            // level stays 5 and endgame becomes 1.
            DUMP_USER = k.dropped;
            getoptions();
            DUMP_USER = 0;
            EXPECT_EQ(lvl, k.lvl) << k.what;
            EXPECT_EQ(hgt, k.hgt) << k.what;
            EXPECT_EQ(shstats, k.stats) << k.what;
            EXPECT_EQ(shnext, k.next) << k.what;
            EXPECT_EQ(ctrls, k.ctrls) << k.what;
            EXPECT_EQ(endgame, k.endgame) << k.what;
        });
    }
}

TEST(Screens, ChampionsArtLayout)
{
    gt::onmachine([] {
        screen_setup();
        // Only the art is sent, without any scores, so the rank numbers checked below belong to
        // the art itself.
        gt::captured([] { s_putstd(champions::screen_art()); });
        EXPECT_EQ(text(2, 31, 17), "Stakora Champions");
        EXPECT_EQ(atr(2, 31), 0x0A);
        expect_runs({
            {4, 6, 6, 0xDA, 0x1E},
            {4, 7, 73, 0xC4, 0x1E},
            {4, 74, 74, 0xBF, 0x1E},
            {6, 6, 6, 0xB3, 0x1E},
            {6, 7, 73, 0xC4, 0x1E},
            {6, 74, 74, 0xB3, 0x1E},
            {22, 6, 6, 0xC0, 0x1E},
            {22, 7, 73, 0xC4, 0x1E},
            {22, 74, 74, 0xD9, 0x1E},
            {5, 8, 11, 0, 0x1A},
            {5, 16, 20, 0, 0x1A},
            {5, 25, 29, 0, 0x1A},
            {5, 33, 36, 0, 0x1A},
            {5, 40, 46, 0, 0x1A},
            {5, 61, 71, 0, 0x1A},
        });
        EXPECT_EQ(text(5, 6, 69),
                  "\xB3 Rank \xB3  Score  \xB3 Level \xB3 Rows \xB3 Players            "
                  "\xB3 Date Played  \xB3");
        // The columns of the vertical lines. The box covers columns 6 to 74 and rows 4 to 22, with
        // the headings in row 5 and the 15 places in rows 7 to 21.
        const int seps[] = {6, 13, 23, 31, 38, 59, 74};
        for (int r = 5; r <= 21; r++) {
            // Row 6 is the rule under the headings: a horizontal line runs through the inner
            // separator columns, and the runs above have checked it already.
            if (r == 6)
                continue;
            for (int c : seps) {
                EXPECT_EQ(chr(r, c), 0xB3) << r << "," << c;
                EXPECT_EQ(atr(r, c), 0x1E) << r << "," << c;
            }
            EXPECT_EQ(atr(r, 75) >> 4, 0) << r; // the blue stops at column 74
            EXPECT_EQ(atr(r, 5) >> 4, 0) << r;
        }
        for (int place = 1; place <= 15; place++) {
            std::string n = std::to_string(place);
            // Place n is in row n + 6, right-aligned to end at column 10: "9" starts there and
            // "15" starts at column 9.
            EXPECT_EQ(text(place + 6, 11 - static_cast<int>(n.size()), static_cast<int>(n.size())),
                      n);
            EXPECT_EQ(atr(place + 6, 10), 0x1E);
            EXPECT_EQ(atr(place + 6, 14), 0x1E); // blank cells on blue
        }
        // The cursor functions count from 0, so 21 and 74 mean row 22 and column 75, the cell
        // behind the bottom right corner.
        EXPECT_EQ(pc::screen_cursor_row(), 21); // after the bottom line
        EXPECT_EQ(pc::screen_cursor_col(), 74);
    });
}

TEST(Screens, PlayScreenPanels)
{
    struct Panels {
        int stats, next, keys;
    } const cases[] = {{1, 1, 0}, {1, 0, 1}, {0, 1, 2}, {0, 0, 0}};
    gt::onmachine([&] {
        // The four cases share one machine and run in turn, so the blanks expected for a panel
        // that is off must hold even after a case that drew it.
        for (const Panels &p : cases) {
            screen_setup();
            shstats = p.stats;
            shnext = p.next;
            ctrls = p.keys;
            gt::captured([] { drawscreen(); });
            SCOPED_TRACE("stats " + std::to_string(p.stats) + " next " + std::to_string(p.next));
            expect_runs({{3, 5, 5, 0xDA, 0x01},
                         {7, 24, 24, 0xD9, 0x01},
                         {4, 7, 12, 0, 0x0E},
                         {6, 8, 12, 0, 0x0E},
                         {23, 28, 28, 0xC0, 0x06},
                         {23, 50, 50, 0xD9, 0x06},
                         {2, 28, 28, 0xB3, 0x06},
                         {22, 50, 50, 0xB3, 0x06}});
            EXPECT_EQ(text(1, 28, 28), std::string(28, ' ')); // open at the top
            EXPECT_EQ(text(4, 7, 6), "Score:");
            EXPECT_EQ(text(6, 8, 5), "Rows:");
            if (p.next) {
                expect_runs({{10, 5, 5, 0xDA, 0x02},
                             {17, 20, 20, 0xD9, 0x02},
                             {14, 7, 18, 0xC4, 0x02},
                             {15, 7, 18, 0, 0x0D}});
                EXPECT_EQ(text(15, 7, 12), "Stakora " STKR_VERSION);
            } else {
                EXPECT_EQ(text(10, 5, 16), std::string(16, ' '));
                EXPECT_EQ(text(15, 7, 12), std::string(12, ' '));
            }
            if (p.stats) {
                // Indexed by ctrls, then by action: left, rotate, right. The order of the sets
                // must match the one the options screen steps through.
                const char *keys[3][3] = {{"J", "K", "L"}, {"S", "D", "F"}, {"4", "5", "6"}};
                expect_runs({{3, 55, 55, 0xDA, 0x04},
                             {13, 78, 78, 0xD9, 0x04},
                             {11, 56, 75, 0xC4, 0x0B},
                             {4, 65, 65, 0xB3, 0x06},
                             {10, 65, 65, 0xB3, 0x06},
                             {4, 67, 75, 0, 0x0C}});
                EXPECT_EQ(text(4, 57, 3), "Bar");
                EXPECT_EQ(text(10, 57, 3), "Lel");
                EXPECT_EQ(text(12, 57, 3), "Sum");
                EXPECT_EQ(text(4, 67, 9), " Controls");
                EXPECT_EQ(text(5, 67, 9), std::string(keys[p.keys][0]) + "    Left");
                EXPECT_EQ(text(6, 67, 9), std::string(keys[p.keys][1]) + "  Rotate");
                EXPECT_EQ(text(7, 67, 9), std::string(keys[p.keys][2]) + "   Right");
                EXPECT_EQ(text(8, 67, 9), "Sp/0 Drop");
                EXPECT_EQ(text(9, 67, 9), "R Refresh");
                // One character longer than the lines above, so it starts a column earlier,
                // directly behind the divider in column 65, and also ends in column 75.
                EXPECT_EQ(text(10, 66, 10), "<Esc> Quit");
                EXPECT_EQ(atr(5, 67), 0x0F);
                EXPECT_EQ(atr(5, 75), 0x07);
            } else {
                EXPECT_EQ(text(3, 55, 24), std::string(24, ' '));
                EXPECT_EQ(text(8, 55, 24), std::string(24, ' '));
            }
        }
    });
}

TEST(Screens, RubbleOneBlockPerRow)
{
    gt::onmachine([] {
        screen_setup();
        // Ten rows of rubble counted from the bottom row 22, hence rows 13 to 22 in the check
        // below.
        hgt = 10;
        gt::captured([] { fillfield(); });
        for (int r = 1; r <= 22; r++) {
            int blocks = 0;
            for (int c = 0; c < blkcols; c++)
                if (field[r][c]) {
                    blocks++;
                    EXPECT_NE(chr(r, 29 + 2 * c), ' ');
                    EXPECT_EQ(atr(r, 29 + 2 * c), field[r][c]);
                    EXPECT_EQ(chr(r, 30 + 2 * c), chr(r, 29 + 2 * c));
                }
            EXPECT_EQ(blocks, r >= 13 ? 1 : 0) << r;
        }
        // The first draws: column 346 % 10 in row 22, colour and character next.
        EXPECT_NE(field[22][346 % 10], 0);
        EXPECT_EQ(field[22][346 % 10], blkclrtab[130 % 6]);
        EXPECT_EQ(chr(22, 29 + 2 * (346 % 10)), static_cast<uint8_t>(chartab[10982 % 4]));
    });
}

TEST(Screens, StatisticsAndValues)
{
    gt::onmachine([] {
        screen_setup();
        shstats = 1;
        gt::captured([] {
            drawscreen();
            // dispstats counts the piece as well as showing it. Piece n has its line in row 4 + n,
            // so 4 is Zag in row 8 and 0 is Bar in row 4. A piece not yet counted shows blanks
            // rather than 0.
            dispstats(4);
        });
        EXPECT_EQ(text(8, 57, 7), "Zag   1");
        EXPECT_EQ(text(4, 57, 7), "Bar    ");
        EXPECT_EQ(text(12, 57, 7), "Sum   1");
        gt::captured([] {
            dispstats(4);
            dispstats(0);
        });
        // Two calls for Zag and one for Bar so far, which makes the sum 3.
        EXPECT_EQ(text(8, 60, 4), "   2");
        EXPECT_EQ(text(12, 60, 4), "   3");
        score = 1234567;
        lvl = 10;
        rclr = 105;
        gt::captured([] { dispinfo(); });
        // Values are left-aligned and followed by blanks, unlike the right-aligned statistics.
        EXPECT_EQ(text(4, 14, 8), "1234567 ");
        EXPECT_EQ(text(5, 14, 3), "10 ");
        EXPECT_EQ(text(6, 14, 3), "105");
        EXPECT_EQ(atr(4, 14), 0x0F);
    });
}

TEST(Screens, RefreshDrawsPlantedBlocksWithTheFallingPiecesCharacter)
{
    gt::onmachine([] {
        screen_setup();
        // The last string lands in the row given, 22, and the one before it in row 21. The bottom
        // row is full except for its tenth cell.
        gt::setrows(22, {"#.........", "#########."});
        // Gives one block a known colour, to show that refresh takes the colour from the field but
        // the character from ch.
        field[21][0] = 14;
        ch = '\xB1';
        gt::captured([] { refresh(); });
        EXPECT_EQ(chr(21, 29), 0xB1);
        EXPECT_EQ(chr(21, 30), 0xB1);
        EXPECT_EQ(atr(21, 29), 14);
        // Column 45 is field column 8, the last filled one (29 + 2 * 8); column 47 is the gap,
        // which must stay blank.
        EXPECT_EQ(chr(22, 45), 0xB1);
        EXPECT_EQ(chr(22, 47), ' ');
        EXPECT_EQ(text(4, 14, 8), std::string(8, ' ')); // values come back later
    });
}

TEST(Screens, NextPiecePreview)
{
    gt::onmachine([] {
        screen_setup();
        nextblk = 6; // Lel: a row of three, one above its right end
        gt::captured([] { dispnext('\xDB'); });
        EXPECT_EQ(text(12, 10, 6), "\xDB\xDB\xDB\xDB\xDB\xDB");
        EXPECT_EQ(text(11, 14, 2), "\xDB\xDB");
        EXPECT_EQ(text(11, 10, 4), "    ");
        // Erasing is the same drawing done with blanks. It relies on nextblk still being the piece
        // that was shown, since that decides which cells are cleared.
        gt::captured([] { dispnext(' '); });
        EXPECT_EQ(text(12, 10, 6), "      ");
        EXPECT_EQ(text(11, 14, 2), "  ");
    });
}

TEST(Screens, TimeRemainingOnlyWhenTheMinutesDrop)
{
    gt::onmachine([] {
        screen_setup();
        cur_min = 30;
        // An empty capture is stronger than an unchanged screen: nothing at all was sent for a
        // minute count equal to cur_min.
        EXPECT_EQ(gt::captured([] { display_remaining(30); }), "");
        gt::captured([] { display_remaining(29); });
        EXPECT_EQ(text(19, 5, 20), "Time Remaining:  29 ");
        EXPECT_EQ(atr(19, 5), 0x0F);
        // The call with 29 stored that value in cur_min, so repeating it is silent again.
        EXPECT_EQ(gt::captured([] { display_remaining(29); }), "");
        EXPECT_EQ(cur_min, 29);
    });
}

} // namespace
