// The output layer: what the caller receives byte for byte and what the
// local mirror shows, for graphics 0 and 1 and display 0 and 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/io/io.h"
#include "door/link/link.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/pc.h"
#include "tests/door/door_line.h"
#include "tests/support/scenario.h"
#include "tests/support/test_names.h"

namespace {

using namespace std::string_literals;
using scenario::reported;
using scenario::Result;

using door_line::Line;
using door_line::repeat;

// ---- Colours ---------------------------------------------------------------------------

struct ColorCase {
    int code;
    std::string sent; // with graphics 1
    // For codes 0 to 17 the attribute equals the code itself, so 17 gives 0x11. Outside that
    // range, 18 and -1 fall back to 7, in the bytes sent as well as here.
    int attr;
};

const ColorCase CodesWithGraphics_cases[] = {
    {0, "\x1b[0m", 0x00},        {1, "\x1b[34;40;40m", 0x01}, {2, "\x1b[0;32;40m", 0x02},
    {3, "\x1b[0;36;40m", 0x03},  {4, "\x1b[0;31;40m", 0x04},  {5, "\x1b[0;35;40m", 0x05},
    {6, "\x1b[0;33;40m", 0x06},  {7, "\x1b[0;37;40m", 0x07},  {8, "\x1b[1;30;40m", 0x08},
    {9, "\x1b[1;34;40m", 0x09},  {10, "\x1b[1;32;40m", 0x0A}, {11, "\x1b[1;36;40m", 0x0B},
    {12, "\x1b[1;31;40m", 0x0C}, {13, "\x1b[1;35;40m", 0x0D}, {14, "\x1b[1;33;40m", 0x0E},
    {15, "\x1b[1;37;40m", 0x0F}, {16, "\x1b[0;30;47m", 0x10}, {17, "\x1b[0;31;47m", 0x11},
    {18, "\x1b[0;37;40m", 0x07}, {-1, "\x1b[0;37;40m", 0x07},
};

class CodesWithGraphics : public ::testing::TestWithParam<ColorCase> {};

TEST_P(CodesWithGraphics, Case)
{
    const ColorCase &c = GetParam();
    Result r = door_line::run({}, [&] {
        color(c.code);
        // The body runs in a child of its own, so the value goes back under a name and is read
        // from the result by reported_long().
        scenario::report("attr", get_attr());
    });
    EXPECT_EQ(r.caller, c.sent);
    EXPECT_EQ(scenario::reported_long(r, "attr"), c.attr);
}

INSTANTIATE_TEST_SUITE_P(OutputColor, CodesWithGraphics,
                         ::testing::ValuesIn(CodesWithGraphics_cases), test_names::case_name);

// Both display values are tried because color() must set the local colour to 7 even when the
// mirror is off.
TEST(OutputColor, WithoutGraphicsEveryCodeIsSevenAndOnlyLocal)
{
    const int codes[] = {0, 4, 14, 16, 18};
    const int displays[] = {0, 1};
    for (int d : displays) {
        for (int code : codes) {
            SCOPED_TRACE("display " + std::to_string(d) + " code " + std::to_string(code));
            Result r = door_line::run({0, d}, [&] {
                console_puts("\x1b[1;31m"); // local console now draws light red
                color(code);
                scenario::report("attr", get_attr());
                // set_r_c() counts from 1 while the result counts from 0, so row 2, column 1 is
                // read back below as cell (1, 0).
                set_r_c(2, 1);
                console_puts("X"); // drawn in the colour color() set locally
            });
            EXPECT_EQ(r.caller, "");
            EXPECT_EQ(scenario::reported_long(r, "attr"), 7);
            EXPECT_EQ(r.ch(1, 0), 'X');
            // Had color() left the console alone, the X would still carry the light red drawn
            // before it, 0x0C.
            EXPECT_EQ(r.attr(1, 0), 0x07);
        }
    }
}

// ---- Cursor, clear, erase ----------------------------------------------------------------

struct PosCase {
    // Row and column count from 1, with 25 and 80 as the last accepted values.
    int graphics, row, col;
    std::string sent;
};

// The first rows take the corners and a middle position, the next four step just over each edge
// (26, 0, 81, 0), and the last is a valid position that graphics 0 keeps off the line.
const PosCase PositionsInAndOutOfRange_cases[] = {
    {1, 25, 80, "\x1b[25;80H"},
    {1, 5, 40, "\x1b[5;40H"},
    {1, 1, 1, "\x1b[1;1H"},
    {1, 26, 1, ""},
    {1, 0, 10, ""},
    {1, 3, 81, ""},
    {1, 3, 0, ""},
    {0, 5, 40, ""},
};

class PositionsInAndOutOfRange : public ::testing::TestWithParam<PosCase> {};

TEST_P(PositionsInAndOutOfRange, Case)
{
    const PosCase &c = GetParam();
    Result r = door_line::run({c.graphics, 1}, [&] {
        // Parks the cursor at a known place, so that a refused move can be told from one that went
        // somewhere else.
        set_r_c(10, 10);
        pos_cursor(c.row, c.col);
    });
    EXPECT_EQ(r.caller, c.sent);
    // Row 25 meets neither branch: its bytes are checked above, but its mirror cursor is not.
    if (!c.sent.empty() && c.row <= 23) {
        // The mirror follows through the console driver.
        EXPECT_EQ(r.cursor_row, c.row - 1);
        EXPECT_EQ(r.cursor_col, c.col - 1);
    } else if (c.sent.empty()) {
        // Nothing was sent, so the cursor must still be at the parked 10, 10, which is 9, 9
        // counted from 0.
        EXPECT_EQ(r.cursor_row, 9);
        EXPECT_EQ(r.cursor_col, 9);
    }
}

INSTANTIATE_TEST_SUITE_P(OutputCursor, PositionsInAndOutOfRange,
                         ::testing::ValuesIn(PositionsInAndOutOfRange_cases),
                         test_names::case_name);

struct ClearCase {
    const char *name;
    int graphics, display, dump;
    std::string sent;
    // With graphics 1 the local clear depends on display, while the form feed path clears locally
    // either way. Dropping output suppresses both the bytes and the local clear.
    bool local_cleared;
};

const ClearCase ClearScreenByGraphicsDisplayAndDump_cases[] = {
    {"ansi", 1, 1, 0, "\x1b[2J", true},
    {"ansi, no mirror", 1, 0, 0, "\x1b[2J", false},
    {"plain: form feed", 0, 1, 0, "\f", true},
    {"plain, no mirror: still cleared locally", 0, 0, 0, "\f", true},
    {"dropping: nothing", 1, 1, 1, "", false},
    {"dropping, plain: nothing", 0, 1, 1, "", false},
};

class ClearScreenByGraphicsDisplayAndDump : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearScreenByGraphicsDisplayAndDump, Case)
{
    const ClearCase &c = GetParam();
    Result r = door_line::run({c.graphics, c.display}, [&] {
        set_r_c(5, 1);
        // Written with local_puts() because the caller's bytes are compared whole, and this text
        // must not be among them.
        local_puts("junk");
        // Set only now, after the marker text is on the screen, so that the flag bears on
        // clr_screen() alone.
        DUMP_USER = c.dump;
        clr_screen();
    });
    EXPECT_EQ(r.caller, c.sent);
    EXPECT_EQ(r.row(4).substr(0, 4), c.local_cleared ? "    " : "junk");
}

INSTANTIATE_TEST_SUITE_P(OutputClear, ClearScreenByGraphicsDisplayAndDump,
                         ::testing::ValuesIn(ClearScreenByGraphicsDisplayAndDump_cases),
                         test_names::case_name);

TEST(OutputClear, EraseToEndOfLineAndRow)
{
    Result r = door_line::run({}, [] {
        clear_eol();
        // clear_row() is a cursor move to column 1 of the row followed by the same erase sequence
        // that clear_eol() sends. With graphics 0 neither sends a byte.
        clear_row(3);
    });
    EXPECT_EQ(r.caller, "\x1b[K\x1b[3;1H\x1b[K");
    Result plain = door_line::run({0, 1}, [] {
        clear_eol();
        clear_row(3);
    });
    EXPECT_EQ(plain.caller, "");
}

TEST(OutputErase, BackSpace)
{
    const int counts[] = {-2, 0, 1, 3};
    for (int n : counts) {
        SCOPED_TRACE(n);
        Result r = door_line::run({}, [&] {
            set_r_c(6, 1);
            s_puts("ABCD");
            back_space(n);
            scenario::report("col", cursor_col());
        });
        // A zero or negative count erases nothing. For 3, the caller gets three "\b \b" groups,
        // the row keeps "A", and the column goes from 5 back to 2.
        int erased = n > 0 ? n : 0;
        EXPECT_EQ(r.caller, "ABCD" + repeat("\b \b", erased));
        EXPECT_EQ(r.row(5).substr(0, 4),
                  std::string("ABCD").substr(0, 4 - erased) + std::string(erased, ' '));
        EXPECT_EQ(scenario::reported_long(r, "col"), 5 - erased);
    }
}

// ---- Texts: the two paths -------------------------------------------------------------------

enum class Put { Std, Puts, Putsn, Putc, Putv, Newline };

struct PathCase {
    const char *name;
    Put put;
    int display;
    // Empty for s_putsn, which draws on the mirror but sends nothing. For the other routines the
    // bytes do not depend on display.
    std::string sent;
    std::string shown; // row 3 from column 1
    int attr;          // of the first shown cell
};

// Bold green is attribute 0x0A, which differs from the 0x1E set in the test, so the mirror shows
// whether the escape sequence was interpreted. It must be defined above the table, which copies it
// during initialisation.
const std::string ansi_text = "\x1b[1;32mAB";
const PathCase EachRoutineByDisplay_cases[] = {
    {"s_putstd", Put::Std, 1, ansi_text, "AB ", 0x0A},
    {"s_putstd no mirror", Put::Std, 0, ansi_text, "   ", 0x07},
    {"s_puts", Put::Puts, 1, "AB", "AB ", 0x1E},
    {"s_puts no mirror", Put::Puts, 0, "AB", "   ", 0x07},
    {"s_putsn", Put::Putsn, 1, "", "AB ", 0x1E},
    {"s_putsn no mirror", Put::Putsn, 0, "", "   ", 0x07},
    {"s_putc", Put::Putc, 1, "A", "A  ", 0x1E},
    {"s_putc no mirror", Put::Putc, 0, "A", "   ", 0x07},
    {"s_putv", Put::Putv, 1, "ABCD", "ABCD", 0x1E},
    {"newline", Put::Newline, 1, "\r\n", "   ", 0x07},
};

class EachRoutineByDisplay : public ::testing::TestWithParam<PathCase> {};

TEST_P(EachRoutineByDisplay, Case)
{
    const PathCase &c = GetParam();
    Result r = door_line::run({1, c.display}, [&] {
        set_r_c(3, 1);
        // A colour unlike the blank screen's 0x07. With display 0 the cell must keep 0x07, which
        // shows that not even a space was drawn there.
        set_attr(0x1E);
        switch (c.put) {
        case Put::Std: s_putstd(ansi_text.c_str()); break;
        case Put::Puts: s_puts("AB"); break;
        case Put::Putsn: s_putsn("AB"); break;
        case Put::Putc: s_putc(0x100 + 'A'); break; // only the low byte counts
        // The empty string adds nothing and does not end the list; the null pointer does. So "AB"
        // and "CD" come out and "lost" does not.
        case Put::Putv: s_putv("AB", "", "CD", nullptr, "lost"); break;
        case Put::Newline: newline(); break;
        }
        scenario::report("row", cursor_row());
    });
    EXPECT_EQ(r.caller, c.sent);
    EXPECT_EQ(r.row(2).substr(0, c.shown.size()), c.shown);
    EXPECT_EQ(r.attr(2, 0), c.attr);
    // Only newline has its row checked: it starts on row 3 and must end on row 4.
    if (c.put == Put::Newline) {
        EXPECT_EQ(scenario::reported_long(r, "row"), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(OutputPaths, EachRoutineByDisplay,
                         ::testing::ValuesIn(EachRoutineByDisplay_cases), test_names::case_name);

TEST(OutputPaths, PutvWithNullFirstSendsNothing)
{
    // A null first argument is already the end of the list, so there is no text to send.
    Result r = door_line::run({}, [] { s_putv(nullptr); });
    EXPECT_EQ(r.caller, "");
}

TEST(OutputPaths, BlockCharacterKeepsTheCellsColour)
{
    Result r = door_line::run({}, [] {
        set_r_c(4, 1);
        set_attr(0x5C);
        // Lays two cells in 0x5C before the colour changes to 0x07. The block character then keeps
        // the 0x5C it finds, while the q written beside it takes 0x07.
        local_puts("  ");
        set_attr(0x07);
        set_r_c(4, 1);
        s_putc(0xDB);
        s_putc('q');
    });
    EXPECT_EQ(r.caller, "\xDB"s + "q");
    EXPECT_EQ(r.ch(3, 0), 0xDB);
    EXPECT_EQ(r.attr(3, 0), 0x5C);
    EXPECT_EQ(r.ch(3, 1), 'q');
    EXPECT_EQ(r.attr(3, 1), 0x07);
}

TEST(OutputPaths, AfterCarrierLossOnlyTheMirrorGoesOn)
{
    Result r = door_line::run({}, [] {
        s_puts("on ");
        // Raised by hand in the middle of the output: "on " is already on its way, and every later
        // call must reach the mirror alone.
        carrier_lost = 1;
        set_r_c(8, 1);
        s_puts("XY");
        s_putstd("\x1b[1;31mZ");
        color(12);
        clr_screen();
        set_r_c(9, 1);
        s_puts("after");
        carrier_lost = 0;
    });
    EXPECT_EQ(r.caller, "on ");
    // Written after the clear, so it shows that the mirror still draws. The blank row above it
    // shows that "XY" was wiped.
    EXPECT_EQ(r.row(8).substr(0, 5), "after");
    EXPECT_EQ(r.row(7).substr(0, 3), "   "); // the local clear went on too
}

TEST(OutputPaths, LocalPlaySendsNothingToTheLine)
{
    // Builds the scenario directly because this case opens the port itself, with local set
    // beforehand.
    scenario::Scenario s;
    s.body = [] {
        local = 1;
        graphics = 1;
        display = 1;
        open_port(1);
        set_r_c(2, 1);
        color(14);
        s_puts("local");
        s_putc('!');
        restore_port();
        return 0;
    };
    Result r = scenario::run(s);
    EXPECT_EQ(r.caller, "");
    EXPECT_EQ(r.row(1).substr(0, 6), "local!");
    // color(14) still sets the local attribute, though its escape sequence goes nowhere.
    EXPECT_EQ(r.attr(1, 0), 0x0E);
}

} // namespace
