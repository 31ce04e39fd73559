// The video BIOS on interrupt 10h: teletype, scroll, write and read, cursor.
#include <gtest/gtest.h>

#include <map>

#include "platform/host/cp437.h"
#include "platform/services/video.h"
#include "tests/platform/test_video_fixture.h"

using namespace termtest;

namespace {

// Zero-based limits of the text screen. The cursor cases further down write them out as 24 and 79.
constexpr int LAST_ROW = pc::SCREEN_ROWS - 1, LAST_COL = pc::SCREEN_COLS - 1;

// Cells a case expects changed, by (row, col); every other cell must keep
// the pattern.
using Changes = std::map<std::pair<int, int>, unsigned>;

// Compares the whole screen, not just the cells named in `changes`, so a stray write anywhere
// shows up. The caller must have run fill_pattern() first, and the screen must not have scrolled
// since. A failed ASSERT leaves only this helper, so checks that follow the call still run.
void expect_pattern_except(const Changes &changes)
{
    for (int r = 0; r < pc::SCREEN_ROWS; ++r)
        for (int c = 0; c < pc::SCREEN_COLS; ++c) {
            auto it = changes.find({r, c});
            // The attribute pattern depends on the row alone, while the character pattern depends
            // on both coordinates.
            unsigned want =
                it != changes.end() ? it->second : word(pattern_char(r, c), pattern_attr(r));
            ASSERT_EQ(cell_word(r, c), want) << "row " << r << " col " << c;
        }
}

} // namespace

TEST(VideoTeletype, ActsOnControlBytesAndKeepsTheCellsAttribute)
{
    // `row` and `col` place the cursor before `bytes` are sent. An empty `changes` means that no
    // cell may differ from the pattern, which is how the cursor-only bytes are told apart from
    // those that write.
    struct Case {
        const char *name;
        int row, col;
        std::string bytes;
        int want_row, want_col;
        Changes changes;
        unsigned bells;
    };
    const Case cases[] = {
        {"printable",
         3,
         10,
         "ab",
         3,
         12,
         {{{3, 10}, word('a', pattern_attr(3))}, {{3, 11}, word('b', pattern_attr(3))}},
         0},
        {"box drawing byte", 3, 10, "\xC4", 3, 11, {{{3, 10}, word('\xC4', pattern_attr(3))}}, 0},
        {"carriage return", 3, 10, "\r", 3, 0, {}, 0},
        {"line feed keeps the column", 3, 10, "\n", 4, 10, {}, 0},
        {"backspace does not erase", 3, 10, "\b", 3, 9, {}, 0},
        {"backspace stops at column 1", 3, 0, "\b", 3, 0, {}, 0},
        {"bell moves nothing", 3, 10, "\a", 3, 10, {}, 1},
        {"wrap after column 80",
         3,
         LAST_COL,
         "z",
         4,
         0,
         {{{3, LAST_COL}, word('z', pattern_attr(3))}},
         0},
        {"CR LF", 3, 10, "\r\n", 4, 0, {}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        on_machine([&] {
            fill_pattern();
            // The bell counter is read before the teletype call and only the difference is
            // compared, so earlier bells do not matter.
            unsigned bells = pc::video_bells();
            set_cursor(k.row, k.col);
            teletype(k.bytes);
            EXPECT_EQ(pc::video_cursor_row(), k.want_row);
            EXPECT_EQ(pc::video_cursor_col(), k.want_col);
            EXPECT_EQ(pc::video_bells() - bells, k.bells);
            expect_pattern_except(k.changes);
        });
    }
}

// After a scroll nearly every cell differs from its starting pattern, so this test compares each
// row with the one that was below it instead of using expect_pattern_except().
TEST(VideoTeletype, ScrollsTheWholeScreenAtTheBottom)
{
    struct Case {
        const char *name;
        int col;
        std::string bytes;
        int want_col;
        Changes written; // on row 23 after the scroll
    };
    // In the wrap case the character lands at row 24, column 79 first and the scroll then carries
    // it up. It is therefore expected on row 23, but with the attribute of row 24.
    const Case cases[] = {
        {"line feed", 5, "\n", 5, {}},
        {"wrap in the last cell",
         LAST_COL,
         "z",
         0,
         {{{LAST_ROW - 1, LAST_COL}, word('z', pattern_attr(LAST_ROW))}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        on_machine([&] {
            fill_pattern();
            set_cursor(LAST_ROW, k.col);
            teletype(k.bytes);
            EXPECT_EQ(pc::video_cursor_row(), LAST_ROW);
            EXPECT_EQ(pc::video_cursor_col(), k.want_col);
            // Stops short of the last row, which has no row beneath it to take its contents from
            // and is checked separately.
            for (int r = 0; r < LAST_ROW; ++r)
                for (int c = 0; c < pc::SCREEN_COLS; ++c) {
                    auto it = k.written.find({r, c});
                    unsigned want = it != k.written.end()
                                        ? it->second
                                        : word(pattern_char(r + 1, c), pattern_attr(r + 1));
                    ASSERT_EQ(cell_word(r, c), want) << "row " << r << " col " << c;
                }
            // The new line is blank in the attribute the cursor stood on.
            for (int c = 0; c < pc::SCREEN_COLS; ++c)
                ASSERT_EQ(cell_word(LAST_ROW, c), word(' ', pattern_attr(LAST_ROW))) << "col " << c;
        });
    }
}

// A hook on 10h sees the teletype's own cursor moves and scrolls, as with
// the IBM BIOS, so it can hold rows back from a wrap.
namespace {
// These live at namespace scope because an interrupt handler is a plain function and cannot
// capture a test's locals.
std::vector<uint8_t> seen_functions;
isr_t below_hook = nullptr;
void recording_hook(REGS *r)
{
    // The function number is saved before chaining, since the handler below may change the
    // registers.
    seen_functions.push_back(r->h.ah);
    below_hook(r);
}
} // namespace

TEST(VideoTeletype, ItsStepsPassTheVector)
{
    on_machine([] {
        // The cursor is placed before the hook goes in, so this call is not recorded. From the
        // last cell, one "z" forces the write, the wrap and the scroll.
        set_cursor(LAST_ROW, LAST_COL);
        // The old vector must be saved before the hook is installed, because the hook calls
        // through it at once.
        below_hook = getvect(INT_VIDEO);
        setvect(INT_VIDEO, recording_hook);
        seen_functions.clear();
        teletype("z");
        // Restored before the check, so no later video call reaches the recorder.
        setvect(INT_VIDEO, below_hook);
        // teletype, write character only, cursor to the row start, read the
        // fill attribute, scroll
        EXPECT_EQ(seen_functions, (std::vector<uint8_t>{0x0E, 0x0A, 0x02, 0x08, 0x06}));
    });
}

TEST(VideoScroll, Function06)
{
    struct Case {
        const char *name;
        uint8_t lines, top, left, bottom, right;
        // expected cell at (r, c) inside the (clamped) rectangle
        std::function<unsigned(int r, int c)> inside;
        // The last row and column that really change. They equal `bottom` and `right` unless those
        // lie past the screen: 30 and 90 become 24 and 79.
        int rect_bottom, rect_right;
    };
    const uint8_t fill = 0x4F;
    auto blank = [&](int, int) { return word(' ', fill); };
    const Case cases[] = {
        {"count 0 clears the rectangle", 0, 5, 10, 10, 20, blank, 10, 20},
        {"count 2 moves lines up", 2, 5, 10, 10, 20,
         [&](int r, int c) {
             // With a count of 2, rows 5 to 8 take the contents of rows 7 to 10, and rows 9 and 10
             // are filled with blanks.
             return r + 2 <= 10 ? word(pattern_char(r + 2, c), pattern_attr(r + 2))
                                : word(' ', fill);
         },
         10, 20},
        {"more lines than the rectangle has clears it", 50, 5, 10, 10, 20, blank, 10, 20},
        {"a rectangle past the screen is held to it", 1, 20, 0, 30, 90,
         [&](int r, int c) {
             // Rows 20 to 23 take rows 21 to 24. Row 24 becomes blank because nothing is brought
             // in from beyond the screen.
             return r + 1 <= LAST_ROW ? word(pattern_char(r + 1, c), pattern_attr(r + 1))
                                      : word(' ', fill);
         },
         LAST_ROW, LAST_COL},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        on_machine([&] {
            fill_pattern();
            // A position outside the first scrolled rectangles, checked afterwards because
            // function 06h must leave the cursor alone.
            set_cursor(7, 7);
            // The top row goes in the high byte and the left column in the low byte, so 5 and 10
            // become 0x050A.
            video(VIDEO_SCROLL_UP, k.lines, fill, 0, static_cast<uint16_t>(k.top << 8 | k.left),
                  k.bottom, k.right);
            EXPECT_EQ(pc::video_cursor_row(), 7);
            EXPECT_EQ(pc::video_cursor_col(), 7);
            Changes expected;
            for (int r = k.top; r <= k.rect_bottom; ++r)
                for (int c = k.left; c <= k.rect_right; ++c)
                    expected[{r, c}] = k.inside(r, c);
            expect_pattern_except(expected);
        });
    }
}

TEST(VideoWrite, Function09WritesCountCellsAndLeavesTheCursor)
{
    struct Case {
        const char *name;
        int row, col;
        uint16_t count;
        // Differs from `count` only where the screen ends first: from column 78 of the last row, a
        // count of 10 reaches just two cells.
        int cells; // how many are written
    };
    const Case cases[] = {
        {"one", 4, 4, 1, 1},
        {"a run", 4, 4, 5, 5},
        {"on into the next row", 2, 70, 30, 30},
        {"never past the end of the screen", LAST_ROW, 78, 10, 2},
        {"count 0 writes nothing", 4, 4, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        on_machine([&] {
            fill_pattern();
            set_cursor(k.row, k.col);
            video(VIDEO_WRITE_CHAR, '\xDB', 0, 0x2E, k.count);
            EXPECT_EQ(pc::video_cursor_row(), k.row);
            EXPECT_EQ(pc::video_cursor_col(), k.col);
            Changes expected;
            for (int i = 0; i < k.cells; ++i) {
                // The run is laid out as one linear sequence of cells. Starting at row 2, column
                // 70, cell number 10 is offset 2 * 80 + 70 + 10 = 240, which is row 3, column 0.
                int at = k.row * pc::SCREEN_COLS + k.col + i;
                expected[{at / pc::SCREEN_COLS, at % pc::SCREEN_COLS}] = word('\xDB', 0x2E);
            }
            expect_pattern_except(expected);
            // Since the cursor has not moved, this reads back the first cell of the run, with the
            // attribute in the high byte and the character in the low one. With a count of 0 it
            // must still find the pattern.
            REGS r = video(VIDEO_READ_CHAR);
            EXPECT_EQ(r.x.ax, k.cells ? word('\xDB', 0x2E)
                                      : word(pattern_char(k.row, k.col), pattern_attr(k.row)));
        });
    }
}

TEST(VideoCursor, SetAndGetAreHeldToTheScreen)
{
    struct Case {
        uint8_t row, col;
        int want_row, want_col;
    };
    // The third case is the last legal position and must pass unchanged. The fourth exceeds both
    // limits, and each coordinate is held separately.
    const Case cases[] = {{10, 20, 10, 20}, {0, 0, 0, 0}, {24, 79, 24, 79}, {30, 99, 24, 79}};
    for (const Case &k : cases) {
        on_machine([&] {
            set_cursor(k.row, k.col);
            REGS r = video(VIDEO_GET_CURSOR);
            EXPECT_EQ(r.h.dh, k.want_row);
            EXPECT_EQ(r.h.dl, k.want_col);
            EXPECT_EQ(r.x.cx, 0x0607); // the colour adapter's underline cursor
        });
    }
}

TEST(VideoReset, BiosInstallBlanksTheScreen)
{
    on_machine([] {
        // The screen is dirtied and the cursor moved first, so the checks cannot pass on a screen
        // that was blank already.
        fill_pattern();
        set_cursor(9, 9);
        pc::bios_install();
        EXPECT_EQ(pc::video_cursor_row(), 0);
        EXPECT_EQ(pc::video_cursor_col(), 0);
        EXPECT_EQ(all_cells(),
                  std::vector<unsigned>(pc::SCREEN_ROWS * pc::SCREEN_COLS, word(' ', 0x07)));
    });
}

// A sample of glyphs pins the forward table, and the round trip then ties the reverse lookup to
// it.
TEST(Cp437, GlyphsAndTheWayBack)
{
    struct Case {
        uint8_t byte;
        char32_t glyph;
    };
    // 0x00 and 0x20 both show a space, so the mapping cannot be reversed over all 256 bytes. 0xFF
    // gives a no-break space, which stays distinct from 0x20.
    const Case cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x0A, U'◙'}, {0x10, U'►'},
        {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},
        {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB3, U'│'},
        {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0xE1, U'ß'},
        {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const Case &k : cases)
        EXPECT_EQ(static_cast<uint32_t>(pc::cp437_to_unicode(k.byte)),
                  static_cast<uint32_t>(k.glyph))
            << int(k.byte);
    // Every printable byte has a glyph of its own.
    for (int b = 0x20; b < 0x100; ++b) {
        // 0x7F has its glyph checked above but takes no part in the round trip.
        if (b == 0x7F)
            continue;
        // If two bytes in this range shared a glyph, the reverse lookup could return only one of
        // them and the other would fail here.
        EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_to_unicode(static_cast<uint8_t>(b))), b);
    }
    // -1 lies outside the byte range, so "no such character" cannot be mistaken for a code.
    EXPECT_EQ(pc::unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(pc::unicode_to_cp437(U'☺'), -1); // control glyphs are not typed
}
