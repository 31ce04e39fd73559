// The ANSI console driver behind DOS output, and the DOS console services.
#include <gtest/gtest.h>

#include "platform/services/dos_console.h"
#include "tests/platform/test_video_fixture.h"

using namespace termtest;

namespace {

// Rows and columns count from 0 here, so these are 24 and 79.
constexpr int LAST_ROW = pc::SCREEN_ROWS - 1, LAST_COL = pc::SCREEN_COLS - 1;

// A cursor position counted from 0, while the escape sequences count from 1.
struct Pos {
    int row, col;
};

} // namespace

TEST(AnsiCursor, PositionAndMovesAsADosDriver)
{
    struct Case {
        const char *seq;
        Pos from, want;
    };
    // ESC[5;10H means row 5, column 10 and lands on {4, 9}. A number that is missing or 0 counts
    // as 1, for positions and for moves; anything past an edge stops at the edge. Of the 22
    // numbers in the long case only the first two matter, which gives {0, 1}.
    const Case cases[] = {
        {"\x1b[5;10H", {10, 10}, {4, 9}},
        {"\x1b[5;10f", {10, 10}, {4, 9}},
        {"\x1b[H", {10, 10}, {0, 0}},
        {"\x1b[0;0H", {10, 10}, {0, 0}},
        {"\x1b[;5H", {10, 10}, {0, 4}},
        {"\x1b[7H", {10, 10}, {6, 0}},
        {"\x1b[99;99H", {10, 10}, {LAST_ROW, LAST_COL}},
        {"\x1b[99999999;3H", {10, 10}, {LAST_ROW, 2}},
        {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22H", {10, 10}, {0, 1}},
        {"\x1b[A", {10, 10}, {9, 10}},
        {"\x1b[0A", {10, 10}, {9, 10}},
        {"\x1b[3A", {10, 10}, {7, 10}},
        {"\x1b[20A", {10, 10}, {0, 10}},
        {"\x1b[B", {10, 10}, {11, 10}},
        {"\x1b[30B", {10, 10}, {LAST_ROW, 10}},
        {"\x1b[C", {10, 10}, {10, 11}},
        {"\x1b[5C", {10, 10}, {10, 15}},
        {"\x1b[99C", {10, 10}, {10, LAST_COL}},
        {"\x1b[D", {10, 10}, {10, 9}},
        {"\x1b[99D", {10, 10}, {10, 0}},
        {"\x1b[s\x1b[20;70H\x1b[u", {3, 4}, {3, 4}},
        {"\x1b[s\x1b[2Jxyz\x1b[u", {3, 4}, {3, 4}},
    };
    for (const Case &k : cases) {
        // PrintToString writes the escape byte in a readable form, so a failure does not send the
        // sequence to the terminal of whoever runs the test.
        SCOPED_TRACE(testing::PrintToString(std::string(k.seq)));
        on_machine([&] {
            set_cursor(k.from.row, k.from.col);
            dos_out(k.seq);
            EXPECT_EQ(pc::video_cursor_row(), k.want.row);
            EXPECT_EQ(pc::video_cursor_col(), k.want.col);
        });
    }
}

TEST(AnsiSgr, AttributesBothWays)
{
    struct Case {
        const char *seq;
        uint8_t attr;
    };
    // The byte is blink in bit 7, background in bits 4 to 6, bright in bit 3 and foreground in
    // bits 0 to 2. ANSI and the PC swap red and blue, so 31 gives 4 and 34 gives 1. Reverse swaps
    // the two colours but leaves bright in place: 1;7;34;43 is blue on brown turned to brown on
    // blue, 0x16, and with bright 0x1E. Hidden draws in the background colour: 8;32;41 is 0x44.
    // Numbers the driver does not know are passed over.
    const Case cases[] = {
        {"", 0x07},
        {"\x1b[1m", 0x0F},
        {"\x1b[5m", 0x87},
        {"\x1b[7m", 0x70},
        {"\x1b[8m", 0x00},
        {"\x1b[31m", 0x04},
        {"\x1b[32m", 0x02},
        {"\x1b[33m", 0x06},
        {"\x1b[34m", 0x01},
        {"\x1b[35m", 0x05},
        {"\x1b[36m", 0x03},
        {"\x1b[30m", 0x00},
        {"\x1b[41m", 0x47},
        {"\x1b[44m", 0x17},
        {"\x1b[47m", 0x77},
        {"\x1b[33;44m", 0x16},
        {"\x1b[1;37;41m", 0x4F},
        {"\x1b[41;1;37m", 0x4F},
        {"\x1b[1;5;36;40m", 0x8B},
        {"\x1b[7;31m", 0x40},
        {"\x1b[31;7m", 0x40},
        {"\x1b[1;7;34;43m", 0x1E},
        {"\x1b[8;32;41m", 0x44},
        {"\x1b[1;31m\x1b[0m", 0x07},
        {"\x1b[1;31m\x1b[m", 0x07},
        {"\x1b[1;31;44m\x1b[32m", 0x1A},
        {"\x1b[2m", 0x07},
        {"\x1b[15m", 0x07},
        {"\x1b[1;2;15;32m", 0x0A},
        {"\x1b[22;39;49;90m", 0x07},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(k.seq)));
        on_machine([&] {
            // A colour sequence draws nothing by itself, so one character is written to carry the
            // attribute to the screen.
            dos_out(std::string(k.seq) + "x");
            EXPECT_EQ(cell_word(0, 0), word('x', k.attr));
            EXPECT_EQ(pc::console_device_attribute(), k.attr);
        });
    }
}

TEST(AnsiErase, DisplayAndLine)
{
    struct Case {
        const char *name;
        std::string seq;
        Pos want;
        // cells expected blank (in attribute 0x17) for each row: [from, to]
        std::function<bool(int r, int c)> blanked;
    };
    // Each sequence sets a blue background first, so the blanks must come out as 0x17 and not in
    // the default 0x07. The cursor's own cell is erased in both directions, hence >= 40 and <= 40,
    // and only 2J moves the cursor.
    const Case cases[] = {
        {"2J clears all and homes", "\x1b[44m\x1b[2J", {0, 0}, [](int, int) { return true; }},
        {"J clears to the end",
         "\x1b[44m\x1b[J",
         {10, 40},
         [](int r, int c) { return r > 10 || (r == 10 && c >= 40); }},
        {"1J clears from the start",
         "\x1b[44m\x1b[1J",
         {10, 40},
         [](int r, int c) { return r < 10 || (r == 10 && c <= 40); }},
        {"K clears to the end of the line",
         "\x1b[44m\x1b[K",
         {10, 40},
         [](int r, int c) { return r == 10 && c >= 40; }},
        {"0K too", "\x1b[44m\x1b[0K", {10, 40}, [](int r, int c) { return r == 10 && c >= 40; }},
        {"1K to the cursor",
         "\x1b[44m\x1b[1K",
         {10, 40},
         [](int r, int c) { return r == 10 && c <= 40; }},
        {"2K the whole line", "\x1b[44m\x1b[2K", {10, 40}, [](int r, int) { return r == 10; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        on_machine([&] {
            // Every cell gets known contents first, so one erased by mistake can be told from one
            // left alone.
            fill_pattern();
            set_cursor(10, 40);
            dos_out(k.seq);
            EXPECT_EQ(pc::video_cursor_row(), k.want.row);
            EXPECT_EQ(pc::video_cursor_col(), k.want.col);
            // ASSERT leaves the lambda at the first wrong cell, so one mistake does not print up
            // to 2000 failures.
            for (int r = 0; r < pc::SCREEN_ROWS; ++r)
                for (int c = 0; c < pc::SCREEN_COLS; ++c)
                    ASSERT_EQ(cell_word(r, c), k.blanked(r, c)
                                                   ? word(' ', 0x17)
                                                   : word(pattern_char(r, c), pattern_attr(r)))
                        << "row " << r << " col " << c;
        });
    }
}

TEST(AnsiText, ControlBytesTabsAndWrap)
{
    struct Case {
        const char *name;
        Pos from;
        std::string bytes;
        Pos want;
        std::string row_text; // the text of the start row from column 1
    };
    // Tab stops are at multiples of 8: after "ab" the cursor goes from 2 to 8, c lands there and
    // the cursor ends at 9; from 8 it goes on to 16. In the wrap case, a and b fill columns 78 and
    // 79 and the cursor is on the next row at once, without waiting for another character.
    const Case cases[] = {
        {"printable", {2, 0}, "ab", {2, 2}, "ab"},
        {"CR", {2, 5}, "\r", {2, 0}, ""},
        {"LF does not return", {2, 5}, "\n", {3, 5}, ""},
        {"BS moves back without erasing", {2, 0}, "ab\b", {2, 1}, "ab"},
        {"BEL writes nothing", {2, 0}, "a\a", {2, 1}, "a"},
        {"tab to the next multiple of 8", {2, 0}, "ab\tc", {2, 9}, "ab      c"},
        {"tab on a stop moves a whole stop", {2, 8}, "\t", {2, 16}, ""},
        {"wrap as soon as column 80 is written", {2, 78}, "ab", {3, 0}, ""},
        {"ESC not followed by [ is dropped", {2, 0}, "a\x1bXb", {2, 3}, "aXb"},
        {"glyph bytes are written, not acted on", {2, 0}, "\x01\xC4\xDB", {2, 3}, "\x01\xC4\xDB"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        on_machine([&] {
            set_cursor(k.from.row, k.from.col);
            dos_out(k.bytes);
            EXPECT_EQ(pc::video_cursor_row(), k.want.row);
            EXPECT_EQ(pc::video_cursor_col(), k.want.col);
            // Reads the row the case started on, which after a line feed or a wrap is no longer
            // the cursor's row.
            std::string row = pc::screen_row_text(k.from.row);
            EXPECT_EQ(row.substr(0, k.row_text.size()), k.row_text);
            // Past the expected text the row must be blank. The wrap case is the exception: its
            // expected text is empty, and its first character is found at column 78.
            EXPECT_EQ(row.find_first_not_of(' ', k.row_text.size()),
                      k.from.col >= 78 ? 78u : std::string::npos);
        });
    }
}

TEST(AnsiText, ScrollsAtTheBottomInTheCurrentAttribute)
{
    on_machine([] {
        fill_pattern();
        set_cursor(LAST_ROW, LAST_COL);
        dos_out("\x1b[44mz");
        // Writing the last cell wraps past the bottom and scrolls the screen by one, so z ends up
        // one row higher than it was written.
        EXPECT_EQ(cell_word(LAST_ROW - 1, LAST_COL), word('z', 0x17));
        EXPECT_EQ(cell_word(LAST_ROW - 1, 0),
                  word(pattern_char(LAST_ROW, 0), pattern_attr(LAST_ROW)));
        EXPECT_EQ(pc::video_cursor_row(), LAST_ROW);
        EXPECT_EQ(pc::video_cursor_col(), 0);
    });
}

TEST(AnsiUnknown, SequencesAreSwallowedWhole)
{
    const char *cases[] = {
        "\x1b[?25l",      "\x1b[=7h", "\x1b[6n", "\x1b[5Z", "\x1b[1;2r", "\x1b[!p", "\x1b[>c",
        "\x1b[3J\x1b[5K", // values of J and K it does not know
        "\x1b\x1b[Z",     // ESC ESC: the sequence starts at the second
    };
    for (const char *seq : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(seq)));
        on_machine([&] {
            set_cursor(5, 5);
            dos_out(std::string("a") + seq + "b");
            // Columns 4 to 7: the letters stand side by side at 5 and 6, so the sequence between
            // them neither printed anything nor moved the cursor.
            EXPECT_EQ(pc::screen_row_text(5).substr(4, 4), " ab ");
            // The default attribute on b shows that no part of the sequence was taken for a
            // colour.
            EXPECT_EQ(cell_word(5, 6), word('b', 0x07));
            EXPECT_EQ(pc::video_cursor_row(), 5);
            EXPECT_EQ(pc::video_cursor_col(), 7);
        });
    }
}

TEST(AnsiUnknown, AControlByteBreaksASequenceOffAndActs)
{
    on_machine([] {
        set_cursor(5, 5);
        dos_out("\x1b[3\r1m"); // the CR acts, "1m" is text
        EXPECT_EQ(pc::screen_row_text(5).substr(0, 3), "1m ");
        // Still 0x07: the broken sequence left nothing behind that would let the later "1m" switch
        // on bright.
        EXPECT_EQ(cell_word(5, 0), word('1', 0x07));
    });
}

// The same bytes give the same screen however the writes split them.
TEST(AnsiSplit, EverySplitPointGivesTheSameScreen)
{
    const std::string text = "\x1b[2J\x1b[1;33;44mHi\x1b[10;70Habcdefghijkl\x1b[3A\x1b[0m-\x1b[s"
                             "\x1b[24;1H\t.\x1b[u\x1b[7m+\x1b[K\x1b[?25l\x1b[99;79H#";
    std::vector<unsigned> reference;
    int ref_row = 0, ref_col = 0;
    on_machine([&] {
        REGS r = dos_write_handle(1, text);
        // The count is of bytes taken, escape sequences included, not of characters drawn.
        EXPECT_EQ(r.x.ax, text.size());
        EXPECT_EQ(r.x.cflag, 0);
        reference = all_cells();
        ref_row = pc::video_cursor_row();
        ref_col = pc::video_cursor_col();
    });
    // What the text draws, so the comparison below compares something.
    EXPECT_EQ(reference[0], word('H', 0x1E));
    // ESC[10;70H is row 9, column 69 from 0. Of the twelve letters a to l, k is the eleventh and
    // fills column 79; l wraps to the start of row 10.
    EXPECT_EQ(reference[9 * 80 + 79], word('k', 0x1E));
    EXPECT_EQ(reference[10 * 80 + 0], word('l', 0x1E));
    // After l the cursor is at row 10, column 1; three rows up is row 7. ESC[s then saves the
    // place after the dash, column 2.
    EXPECT_EQ(reference[7 * 80 + 1], word('-', 0x07));
    // The tab goes from column 0 of row 23 to column 8.
    EXPECT_EQ(reference[23 * 80 + 8], word('.', 0x07));
    // Drawn at the saved place, now in reverse, and the erase after it leaves reversed blanks from
    // column 3 on.
    EXPECT_EQ(reference[7 * 80 + 2], word('+', 0x70));
    EXPECT_EQ(reference[7 * 80 + 3], word(' ', 0x70));
    // Row 99 is held to the last row; column 79 counted from 1 is 78, and the cursor stops one
    // further without wrapping.
    EXPECT_EQ(reference[24 * 80 + 78], word('#', 0x70));
    EXPECT_EQ(ref_row, 24);
    EXPECT_EQ(ref_col, 79);

    // From 1 to size - 1, so both halves have at least one byte and each sequence is cut at every
    // place inside it.
    for (size_t split = 1; split < text.size(); ++split) {
        SCOPED_TRACE(split);
        on_machine([&] {
            // The halves go through different handles, so a sequence begun on standard error must
            // be finished by standard output: both feed one driver, which keeps its place between
            // calls.
            dos_write_handle(2, text.substr(0, split));
            dos_write_handle(1, text.substr(split));
            EXPECT_EQ(all_cells(), reference);
            EXPECT_EQ(pc::video_cursor_row(), ref_row);
            EXPECT_EQ(pc::video_cursor_col(), ref_col);
        });
    }
    on_machine([&] {
        dos_out(text);
        EXPECT_EQ(all_cells(), reference);
    });
}

// The driver draws through interrupt 10h: a hook there that holds the two
// bottom rows back (as the door's does) keeps them whatever the driver is
// told.
namespace {
isr_t video_below = nullptr;
// The last row that may change, counted from 0; rows 23 and 24 are held back.
constexpr int HELD_BOTTOM = 22;
void holding_hook(REGS *r)
{
    // The lower edge of the scrolled window is drawn in, so clearing the whole screen stops at row
    // 22.
    if (r->h.ah == VIDEO_SCROLL_UP && r->h.dh > HELD_BOTTOM)
        r->h.dh = HELD_BOTTOM;
    if (r->h.ah == VIDEO_SET_CURSOR && r->h.dh > HELD_BOTTOM)
        r->h.dh = HELD_BOTTOM;
    if (r->h.ah == VIDEO_WRITE_CHAR)
        r->h.bl |= 0x80; // marks every character write
    // Passes the changed request on to the handler that was there before; without this nothing
    // would reach the screen.
    video_below(r);
}
} // namespace

TEST(AnsiThroughTheVideoBios, AHookOn10hSeesEveryChange)
{
    on_machine([] {
        fill_pattern();
        // Saved before the hook goes in, because the hook calls it from its first interrupt on.
        video_below = getvect(INT_VIDEO);
        setvect(INT_VIDEO, holding_hook);
        // Row 25 is held at 22, so a and b land there at columns 0 and 1. The move 20 down is held
        // at 22 again, the rest of the line is erased, and c follows at column 2.
        dos_out("\x1b[2J\x1b[25;1Hab\x1b[20B\x1b[Kc");
        setvect(INT_VIDEO, video_below);
        for (int r = HELD_BOTTOM + 1; r < pc::SCREEN_ROWS; ++r)
            for (int c = 0; c < pc::SCREEN_COLS; ++c)
                ASSERT_EQ(cell_word(r, c), word(pattern_char(r, c), pattern_attr(r)))
                    << "row " << r << " col " << c;
        EXPECT_EQ(pc::screen_row_text(HELD_BOTTOM).substr(0, 4), "abc ");
        // 0x07 with the hook's 0x80 added: the character went through the interrupt and not
        // straight into screen memory.
        EXPECT_EQ(cell_word(HELD_BOTTOM, 0), word('a', 0x87));
        // The mark is missing here because the cleared cells come from the scroll and not from a
        // character write.
        EXPECT_EQ(cell_word(0, 0), word(' ', 0x07));
    });
}

TEST(DosWriteHandle, ConsoleHandlesAndFiles)
{
    on_machine([] {
        REGS r = dos_write_handle(1, "out");
        EXPECT_EQ(r.x.ax, 3);
        EXPECT_EQ(r.x.cflag, 0);
        r = dos_write_handle(2, "err");
        EXPECT_EQ(r.x.ax, 3);
        // Both handles write at the same cursor, so the second text follows the first.
        EXPECT_EQ(pc::screen_row_text(0).substr(0, 7), "outerr ");

        r = dos_write_handle(17, "x"); // not open
        EXPECT_EQ(r.x.cflag, 1);
        // The carry flag is kept in two places, cflag and bit 0 of flags, and callers may test
        // either, so both have to be set.
        EXPECT_EQ(r.x.flags & 1, 1);
        EXPECT_EQ(r.x.ax, DOSERR_BAD_HANDLE);
        EXPECT_EQ(pc::screen_row_text(0).substr(0, 7), "outerr ");
    });
}

namespace {
// Only its address is used, as a value to store and read back.
void some_handler(REGS *) {}
} // namespace

TEST(DosServices, VectorsDateTimeAndExit)
{
    on_machine([] {
        REGS r{};
        r.h.ah = DOS_SET_VECTOR;
        r.h.al = 0x60;
        // One vector is set through the DOS service and read with getvect, the next set with
        // setvect and read through the service, so both ways must share one table. Two numbers are
        // used so the second half cannot pass on what the first left.
        r.ptr = pc::isr_to_ptr(some_handler);
        call(INT_DOS, r);
        EXPECT_EQ(getvect(0x60), some_handler);
        setvect(0x61, some_handler);
        r = REGS{};
        r.h.ah = DOS_GET_VECTOR;
        r.h.al = 0x61;
        r = call(INT_DOS, r);
        EXPECT_EQ(pc::ptr_to_isr(r.ptr), some_handler);

        // The test machine's clock starts at 2026-12-22 10:00:00, a Tuesday.
        r = REGS{};
        r.h.ah = DOS_GET_DATE;
        r = call(INT_DOS, r);
        EXPECT_EQ(r.x.cx, 2026);
        EXPECT_EQ(r.h.dh, 12);
        EXPECT_EQ(r.h.dl, 22);
        // Weekdays count from Sunday as 0, so Tuesday is 2.
        EXPECT_EQ(r.h.al, 2);
        // 61500 milliseconds is 1 minute 1.5 seconds, which takes the clock from 10:00:00 to
        // 10:01:01 and some hundredths.
        delay(61500);
        r = REGS{};
        r.h.ah = DOS_GET_TIME;
        r = call(INT_DOS, r);
        dostime_t t{};
        dos_gettime(&t);
        EXPECT_EQ(r.h.ch, 10);
        EXPECT_EQ(r.h.cl, 1);
        EXPECT_EQ(r.h.dh, 1);
        // The hundredths are checked against a second reading and not a fixed number; no time
        // passes on the machine's clock between the two.
        EXPECT_EQ(r.h.dl, t.hsecond);
    });
    int code = scenario::run_inline(scenario::inline_config(), [] {
        REGS r{};
        r.h.ah = 0x4C;
        r.h.al = 42;
        // The call does not come back. If it did, the program would return 0, so the 42 below can
        // only come from the exit service.
        call(INT_DOS, r);
        return 0;
    });
    EXPECT_EQ(code, 42);
}
