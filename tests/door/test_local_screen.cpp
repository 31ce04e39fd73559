// Local screen and keyboard: key results, the attribute rules of local_putc,
// the output window that keeps rows 24 and 25 out of every scroll, and the
// break key.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/pc.h"
#include "tests/support/scenario.h"
#include "tests/support/test_names.h"

namespace {

using scenario::reported;
using scenario::Result;

// Runs `body` as the program with the video, DOS and break hooks installed.
Result run_hooked(std::function<void()> body, std::vector<pc::ScriptStep> script = {})
{
    // Every hooked test passes through here. The hooks go in before the body and come out after
    // it, and the exit code is checked here, so a test only has to look at the reported values and
    // the final screen held in the Result.
    scenario::Scenario s;
    s.cfg.script = std::move(script);
    s.body = [body] {
        hooks_install();
        body();
        hooks_restore();
        return 0;
    };
    Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return r;
}

// One call for several BIOS services, so the arguments change meaning with ah: cx is a repeat
// count for a character write but the top left corner for a scroll, and dh and dl are the cursor
// position or the bottom right corner. Rows and columns are 0-based here, while set_r_c counts
// from 1.
void video(uint8_t ah, uint8_t al, uint8_t bl = 0, uint16_t cx = 0, uint8_t dh = 0, uint8_t dl = 0)
{
    REGS r{};
    r.h.ah = ah;
    r.h.al = al;
    r.h.bh = 0;
    r.h.bl = bl;
    r.x.cx = cx;
    r.h.dh = dh;
    r.h.dl = dl;
    int86(INT_VIDEO, &r, &r);
}

// Row r (0-based) becomes 80 times the letter 'A' + r in attribute 0x10 + r.
// The window is opened meanwhile, so that the status rows can be reached.
void fill_rows()
{
    window_bottom = WINDOW_FULL_BOTTOM;
    for (int row = 0; row < 25; ++row) {
        video(VIDEO_SET_CURSOR, 0, 0, 0, static_cast<uint8_t>(row), 0);
        // This service writes cx copies without moving the cursor, so a full row of 80 neither
        // wraps nor scrolls. Row 0 gets 'A' in 0x10 and row 24 gets 'Y' in 0x28.
        video(VIDEO_WRITE_CHAR, static_cast<uint8_t>('A' + row), static_cast<uint8_t>(0x10 + row),
              80);
    }
    // The window is closed again on return, so a test that needs it open must call full_window
    // after fill_rows, not before.
    window_bottom = WINDOW_NORMAL_BOTTOM;
}

// Since fill_rows gives each row a single letter, column 0 is enough to tell which row now lies
// here: 'B' on row 0 means the screen moved up by exactly one line.
char row_letter(const Result &r, int row) { return static_cast<char>(r.ch(row, 0)); }

// ---- keystat ---------------------------------------------------------------------

struct KeyCase {
    const char *name;
    uint16_t before; // pushed and read by a keystat first; 0: none
    // A key word holds the scan code in its high byte and the character in its low byte: 0x1E61 is
    // scan code 0x1E with 'a'. A low byte of 0, as in 0x4400, marks an extended key.
    uint16_t key;    // 0: no key pushed
    long result, last, scan, ext;
};

// The result is 0 for no key, 1 for a plain key and 2 for an extended one. An extended key also
// leaves 13 as the last key, just as Enter does, so only the result, scan_code and local_ext_key
// tell the two apart.
const KeyCase KeystatResults_cases[] = {
    {"F10", 0, 0x4400, 2, 13, 0x4400, 1},
    {"AltH", 0, 0x2300, 2, 13, 0x2300, 1},
    {"letter", 0, 0x1E61, 1, 'a', 0, 0},
    {"Enter", 0, 0x1C0D, 1, 13, 0, 0},
    {"none", 0, 0, 0, 0, 0, 0},
    // an extended key, then nothing: everything cleared
    {"none_after_F10", 0x4400, 0, 0, 0, 0, 0},
};

class KeystatResults : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeystatResults, Case)
{
    const KeyCase &c = GetParam();
    Result r = run_hooked([&] {
        // Leftovers of an earlier key must be cleared by every call.
        scan_code = 0x1234;
        local_ext_key = 1;
        if (c.before) {
            pc::push_key_word(c.before);
            // This call leaves the state of a real extended key behind, so the next call is tested
            // against values set by keystat itself as well as by hand.
            keystat();
        }
        if (c.key)
            pc::push_key_word(c.key);
        // The poll has to come before the other reports, because they read the state it leaves
        // behind.
        int k = keystat();
        scenario::report("result", k);
        scenario::report("last", last_key());
        scenario::report("scan", scan_code);
        scenario::report("ext", local_ext_key);
    });
    // An empty text means that all the named values matched.
    EXPECT_EQ(scenario::mismatches(
                  r, {{"result", c.result}, {"last", c.last}, {"scan", c.scan}, {"ext", c.ext}}),
              "");
}

INSTANTIATE_TEST_SUITE_P(LocalKeyboard, KeystatResults, ::testing::ValuesIn(KeystatResults_cases),
                         test_names::case_name);

TEST(LocalKeyboard, KeyResetsIdleCountersNoKeyKeepsThem)
{
    Result r = run_hooked([] {
        idle_minutes = 3;
        idle_seconds = 17;
        // The keyboard is empty at this point, so 3 and 17 must survive the poll. The second poll
        // then starts from the same values and must bring both to 0.
        keystat();
        scenario::report("min_nokey", idle_minutes);
        scenario::report("sec_nokey", idle_seconds);
        pc::push_key_word(0x1E61);
        keystat();
        scenario::report("min_key", idle_minutes);
        scenario::report("sec_key", idle_seconds);
    });
    EXPECT_EQ(scenario::mismatches(
                  r, {{"min_nokey", 3}, {"sec_nokey", 17}, {"min_key", 0}, {"sec_key", 0}}),
              "");
}

// ---- local_putc attributes and wrap ------------------------------------------------

TEST(LocalScreen, HighBytesKeepCellColourLettersTakeLocalAttr)
{
    Result r = run_hooked([] {
        // Cells 0 and 1 of row 5 carry 0x1E and 0x2C beforehand.
        video(VIDEO_SET_CURSOR, 0, 0, 0, 4, 0);
        video(VIDEO_WRITE_CHAR, '.', 0x1E, 1);
        video(VIDEO_SET_CURSOR, 0, 0, 0, 4, 1);
        video(VIDEO_WRITE_CHAR, '.', 0x2C, 1);
        set_attr(0x4F);
        // Row 5, column 1 here is the cell that the BIOS calls above address as row 4, column 0.
        set_r_c(5, 1);
        // 0xC4 keeps the 0x1E already in its cell, while the 'A' that follows replaces 0x2C with
        // the 0x4F from set_attr.
        local_putc(static_cast<char>(0xC4));
        local_putc('A');
        local_putc(0x7F); // DEL is written like a letter
        // Three characters written from column 1 leave the cursor on column 4, counted from 1.
        scenario::report("col", cursor_col());
    });
    EXPECT_EQ(r.ch(4, 0), 0xC4);
    EXPECT_EQ(r.attr(4, 0), 0x1E);
    EXPECT_EQ(r.ch(4, 1), 'A');
    EXPECT_EQ(r.attr(4, 1), 0x4F);
    EXPECT_EQ(r.ch(4, 2), 0x7F);
    EXPECT_EQ(r.attr(4, 2), 0x4F);
    EXPECT_EQ(scenario::reported_long(r, "col"), 4);
}

TEST(LocalScreen, AttributeOfEveryBiosWriteIsRecorded)
{
    Result r = run_hooked([] {
        set_attr(0x07);
        // The write bypasses local_putc and set_attr, so 0x2A can reach get_attr only through the
        // video hook.
        video(VIDEO_WRITE_CHAR, 'x', 0x2A, 1);
        scenario::report("attr", get_attr());
        // set_attr hands back the whole value it was given, but get_attr yields only the low byte:
        // 0x1234 goes in and 0x34 comes out.
        scenario::report("set", set_attr(0x1234));
        scenario::report("low", get_attr());
    });
    EXPECT_EQ(scenario::mismatches(r, {{"attr", 0x2A}, {"set", 0x1234}, {"low", 0x34}}), "");
}

// The row to write on counts from 1 and the expected cursor from 0. A write at row 5, column 80
// therefore ends with the cursor at 5, 0, which is the start of the sixth row.
struct WrapCase {
    const char *name;
    char c;               // written at column 80
    int row;              // 1-based row of the write
    bool full, drawing;   // window open / status_drawing
    int cur_row, cur_col; // 0-based cursor afterwards
    char row0;            // letter on row 0 afterwards ('A' unless scrolled)
};

// The wrap scrolls only from the last row of the window. From row 23 the cursor stays on 0-based
// row 22 and the text moves up; from row 24 with the window open it just steps down to the last
// row.
const WrapCase WrapPastColumn80_cases[] = {
    {"mid screen", 'Z', 5, false, false, 5, 0, 'A'},
    {"bottom of window scrolls", 'Z', 23, false, false, 22, 0, 'B'},
    {"status rows wrap to row 25", 'Z', 24, true, true, 24, 0, 'A'},
    {"teletype byte mid screen", '\xDB', 5, false, false, 5, 0, 'A'},
    {"teletype byte at the bottom scrolls", '\xDB', 23, false, false, 22, 0, 'B'},
};

class WrapPastColumn80 : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapPastColumn80, Case)
{
    const WrapCase &c = GetParam();
    Result r = run_hooked([&] {
        fill_rows();
        if (c.full)
            full_window();
        status_drawing = c.drawing ? 1 : 0;
        set_attr(0x70);
        // The position is set after full_window, which moves the cursor itself. With the window
        // still closed, asking for row 24 would scroll.
        set_r_c(c.row, 80);
        local_putc(c.c);
    });
    EXPECT_EQ(r.cursor_row, c.cur_row);
    EXPECT_EQ(r.cursor_col, c.cur_col);
    EXPECT_EQ(row_letter(r, 0), c.row0);
    EXPECT_EQ(row_letter(r, 23), 'X');
    EXPECT_EQ(row_letter(r, 24), 'Y');
    // Finds the written cell again after a possible scroll. From row 5 it is still on 0-based row
    // 4, but from row 23 it has moved up from 22 to 21.
    int zrow = c.row0 == 'B' ? c.row - 2 : c.row - 1;
    // The cast makes '\xDB' compare as 0xDB, as a plain char may be signed and would then be
    // negative.
    EXPECT_EQ(r.ch(zrow, 79), static_cast<uint8_t>(c.c));
    // A letter takes local_attr; a teletype byte keeps the row's colour.
    EXPECT_EQ(r.attr(zrow, 79), c.c == 'Z' ? 0x70 : 0x10 + c.row - 1);
}

INSTANTIATE_TEST_SUITE_P(LocalScreen, WrapPastColumn80, ::testing::ValuesIn(WrapPastColumn80_cases),
                         test_names::case_name);

// ---- The output window ------------------------------------------------------------

enum class Lf { DosCharOut, DosWriteHandle1, DosWriteHandle2, Teletype, LocalPutc, ConsolePuts };

struct LfCase {
    const char *name;
    Lf path;
};

// Sends the same single line feed by whichever route is asked for, so that one set of expectations
// can show that the window holds for DOS, BIOS and the program's own output alike.
void line_feed(Lf path)
{
    switch (path) {
    case Lf::DosCharOut: {
        REGS r{};
        r.h.ah = DOS_CHAR_OUT;
        r.h.dl = '\n';
        int86(INT_DOS, &r, &r);
        break;
    }
    case Lf::DosWriteHandle1:
    case Lf::DosWriteHandle2: {
        REGS r{};
        r.h.ah = DOS_WRITE_HANDLE;
        // Handle 1 is standard output and handle 2 standard error; both must obey the window.
        r.x.bx = path == Lf::DosWriteHandle1 ? 1 : 2;
        r.x.cx = 1;
        r.ptr = "\n";
        int86(INT_DOS, &r, &r);
        break;
    }
    case Lf::Teletype: video(VIDEO_TELETYPE, '\n'); break;
    case Lf::LocalPutc: local_putc('\n'); break;
    case Lf::ConsolePuts: console_puts("\n"); break;
    }
}

// Shared by the two suites below, one with the cursor on the last row of the window and one with
// it higher up.
const LfCase lf_cases[] = {
    {"DOS character output", Lf::DosCharOut},
    {"DOS write to handle 1", Lf::DosWriteHandle1},
    {"DOS write to handle 2", Lf::DosWriteHandle2},
    {"BIOS teletype", Lf::Teletype},
    {"local_putc", Lf::LocalPutc},
    {"console_puts", Lf::ConsolePuts},
};

class LineFeedOnRow23ScrollsRows1To23Only : public ::testing::TestWithParam<LfCase> {};

TEST_P(LineFeedOnRow23ScrollsRows1To23Only, Case)
{
    const LfCase &c = GetParam();
    Result r = run_hooked([&] {
        fill_rows();
        set_r_c(23, 5);
        line_feed(c.path);
    });
    // After one scroll each of the upper 22 rows shows the letter of the row below it: row 0 has
    // 'B' and row 21 has 'W'.
    for (int row = 0; row < 22; ++row)
        EXPECT_EQ(row_letter(r, row), 'A' + row + 1) << row;
    EXPECT_EQ(r.row(22), std::string(80, ' '));
    // The new blank row comes in as 0x07 and does not inherit 0x26, the colour that row 22 had
    // before.
    EXPECT_EQ(r.attr(22, 0), 0x07);
    EXPECT_EQ(r.row(23), std::string(80, 'X'));
    EXPECT_EQ(r.attr(23, 0), 0x10 + 23);
    EXPECT_EQ(r.row(24), std::string(80, 'Y'));
    EXPECT_EQ(r.cursor_row, 22);
    // A line feed does not return the carriage, so column 5 is kept, which is 4 when counted from
    // 0.
    EXPECT_EQ(r.cursor_col, 4);
}

INSTANTIATE_TEST_SUITE_P(LocalWindow, LineFeedOnRow23ScrollsRows1To23Only,
                         ::testing::ValuesIn(lf_cases), test_names::case_name);

class LineFeedAboveTheBottomOnlyMovesDown : public ::testing::TestWithParam<LfCase> {};

TEST_P(LineFeedAboveTheBottomOnlyMovesDown, Case)
{
    const LfCase &c = GetParam();
    Result r = run_hooked([&] {
        fill_rows();
        set_r_c(10, 5);
        line_feed(c.path);
    });
    EXPECT_EQ(row_letter(r, 0), 'A');
    // 'W' is still on the last row of the window, which any scroll would have left blank.
    EXPECT_EQ(row_letter(r, 22), 'W');
    EXPECT_EQ(r.cursor_row, 10);
    EXPECT_EQ(r.cursor_col, 4);
}

INSTANTIATE_TEST_SUITE_P(LocalWindow, LineFeedAboveTheBottomOnlyMovesDown,
                         ::testing::ValuesIn(lf_cases), test_names::case_name);

TEST(LocalWindow, OpenWindowLetsShellOutputUseTheStatusRows)
{
    Result r = run_hooked([] {
        fill_rows();
        full_window();
        set_r_c(24, 1);
        console_puts("\n"); // to row 25, no scroll
        scenario::report("row_after_first", cursor_row());
        console_puts("\n"); // on row 25: the whole screen scrolls
    });
    EXPECT_EQ(scenario::reported_long(r, "row_after_first"), 25);
    EXPECT_EQ(row_letter(r, 0), 'B');
    // With the window open the status rows take part in the scroll: 'Y' moves up from row 24 to
    // row 23 and a blank row follows it.
    EXPECT_EQ(row_letter(r, 23), 'Y');
    EXPECT_EQ(r.row(24), std::string(80, ' '));
    EXPECT_EQ(r.cursor_row, 24);
}

TEST(LocalWindow, CursorBelowWindowScrollsAndStaysOnRow23)
{
    const int rows[] = {24, 25};
    for (int target : rows) {
        SCOPED_TRACE(target);
        Result r = run_hooked([&] {
            fill_rows();
            // Nothing is written here; placing the cursor below the window is enough to scroll.
            // Rows 24 and 25 both cost one line, not one and two, and the column is kept.
            set_r_c(target, 7);
        });
        EXPECT_EQ(row_letter(r, 0), 'B');
        EXPECT_EQ(r.row(22), std::string(80, ' '));
        EXPECT_EQ(row_letter(r, 23), 'X');
        EXPECT_EQ(row_letter(r, 24), 'Y');
        EXPECT_EQ(r.cursor_row, 22);
        EXPECT_EQ(r.cursor_col, 6);
    }
}

TEST(LocalWindow, ScrollRequestsAreCutAtTheWindow)
{
    Result r = run_hooked([] {
        fill_rows();
        // The request covers the whole screen, but only rows 0 to 22 may move. Two lines up puts
        // 'C' on row 0 and 'W' on row 20, blanks rows 21 and 22, and leaves 'X' and 'Y' in place.
        video(VIDEO_SCROLL_UP, 2, 0, 0x0000, 24, 79); // rows 0-24, two lines; bh below
    });
    EXPECT_EQ(row_letter(r, 0), 'C');
    EXPECT_EQ(row_letter(r, 20), 'W');
    EXPECT_EQ(r.row(21), std::string(80, ' '));
    EXPECT_EQ(r.row(22), std::string(80, ' '));
    EXPECT_EQ(row_letter(r, 23), 'X');
    EXPECT_EQ(row_letter(r, 24), 'Y');
}

TEST(LocalWindow, ClearScreenBlanksAllRowsAndOpensTheWindow)
{
    Result r = run_hooked([] {
        fill_rows();
        // Set to 0 first, so that the 1 reported later must come from clear_screen.
        status_refresh = 0;
        clear_screen();
        scenario::report("bottom", window_bottom);
        scenario::report("refresh", status_refresh);
    });
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(r.row(row), std::string(80, ' ')) << row;
        EXPECT_EQ(r.attr(row, 0), 0x07) << row;
        EXPECT_EQ(r.attr(row, 79), 0x07) << row;
    }
    EXPECT_EQ(r.cursor_row, 0);
    EXPECT_EQ(r.cursor_col, 0);
    EXPECT_EQ(scenario::mismatches(r, {{"bottom", 24}, {"refresh", 1}}), "");
}

TEST(LocalWindow, FullAndStatusWindow)
{
    Result r = run_hooked([] {
        scenario::report("start", window_bottom);
        set_r_c(5, 9);
        // Opening the window also moves the cursor to row 23, column 1, wherever it was before,
        // here row 5, column 9.
        full_window();
        scenario::report("full", window_bottom);
        scenario::report("full_row", cursor_row());
        scenario::report("full_col", cursor_col());
        set_r_c(25, 10); // on the status rows: no scroll while open
        scenario::report("status_row", cursor_row());
        // Closing the window brings a cursor left on the status rows back to row 23 but keeps its
        // column, 10.
        status_window();
        scenario::report("closed", window_bottom);
        scenario::report("row", cursor_row());
        scenario::report("col", cursor_col());
    });
    EXPECT_EQ(scenario::mismatches(r, {{"start", 22},
                                       {"full", 24},
                                       {"full_row", 23},
                                       {"full_col", 1},
                                       {"status_row", 25},
                                       {"closed", 22},
                                       {"row", 23},
                                       {"col", 10}}),
              "");
}

TEST(LocalWindow, WriteToHandleGoesThroughTheConsoleDriver)
{
    Result r = run_hooked([] {
        // The count covers the escape sequences too: 7 bytes to set the colour, 2 letters and 4
        // bytes to reset it make 13. On the screen only "Hi" may appear.
        static const char text[] = "\x1b[1;33mHi\x1b[0m";
        set_r_c(3, 1);
        REGS q{};
        q.h.ah = DOS_WRITE_HANDLE;
        q.x.bx = 1;
        q.x.cx = static_cast<uint16_t>(std::strlen(text));
        q.ptr = text;
        int86(INT_DOS, &q, &q);
        scenario::report("written", q.x.ax);
        scenario::report("carry", q.x.cflag);
    });
    EXPECT_EQ(scenario::mismatches(r, {{"written", 13}, {"carry", 0}}), "");
    EXPECT_EQ(r.row(2).substr(0, 3), "Hi ");
    // Yellow is colour 6 in the PC attribute and bold adds 8, which gives 0x0E.
    EXPECT_EQ(r.attr(2, 0), 0x0E);
    EXPECT_EQ(r.attr(2, 1), 0x0E);
}

struct ClampCase {
    int row, col;
    int cur_row, cur_col; // 0-based afterwards
    bool scrolled;
};

// Positions off the screen are held to it; a row past the window still
// scrolls and lands on row 23.
const ClampCase SetRowColumnHoldsToTheScreen_cases[] = {
    {0, 0, 0, 0, false},
    {-5, 200, 0, 79, false},
    {99, 99, 22, 79, true},
};

class SetRowColumnHoldsToTheScreen : public ::testing::TestWithParam<ClampCase> {};

TEST_P(SetRowColumnHoldsToTheScreen, Case)
{
    const ClampCase &c = GetParam();
    Result r = run_hooked([&] {
        fill_rows();
        set_r_c(c.row, c.col);
    });
    EXPECT_EQ(r.cursor_row, c.cur_row);
    EXPECT_EQ(r.cursor_col, c.cur_col);
    EXPECT_EQ(row_letter(r, 0), c.scrolled ? 'B' : 'A');
    EXPECT_EQ(row_letter(r, 23), 'X');
}

INSTANTIATE_TEST_SUITE_P(LocalWindow, SetRowColumnHoldsToTheScreen,
                         ::testing::ValuesIn(SetRowColumnHoldsToTheScreen_cases),
                         test_names::case_name);

TEST(LocalHooks, RestorePutsTheVectorsBack)
{
    scenario::Scenario s;
    s.body = [] {
        // The vectors must be read before any hook is in place, which is why this test does not
        // use run_hooked.
        isr_t video0 = getvect(INT_VIDEO), dos0 = getvect(INT_DOS), brk0 = getvect(INT_BREAK);
        hooks_install();
        hooks_install(); // a second install must not save the hooks themselves
        scenario::report("hooked", getvect(INT_VIDEO) == screen_hook &&
                                       getvect(INT_DOS) == doscall_hook &&
                                       getvect(INT_BREAK) == break_hook);
        hooks_restore();
        scenario::report("restored", getvect(INT_VIDEO) == video0 && getvect(INT_DOS) == dos0 &&
                                         getvect(INT_BREAK) == brk0);
        // A second restore with nothing installed must leave the original vectors alone.
        hooks_restore();
        scenario::report("still", getvect(INT_VIDEO) == video0);
        // Unhooked, a line feed on row 25 scrolls the whole screen.
        fill_rows();
        set_r_c(25, 1);
        console_puts("\n");
        return 0;
    };
    Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"hooked", 1}, {"restored", 1}, {"still", 1}}), "");
    // A single scroll of all 25 rows puts 'B' on top and 'Y' on row 23. With the hooks still
    // active, row 23 would have kept its 'X'.
    EXPECT_EQ(row_letter(r, 0), 'B');
    EXPECT_EQ(row_letter(r, 23), 'Y');
}

// ---- Break -----------------------------------------------------------------------------

TEST(LocalBreak, BreakInterruptDropsTheCallerAndTheProgramGoesOn)
{
    Result r = run_hooked([] {
        DUMP_USER = 0;
        REGS q{};
        // Raises the interrupt directly, without the keyboard. That the report below is reached,
        // and that run_hooked sees exit code 0, shows that the handler returns to the program.
        int86(INT_BREAK, &q, &q);
        scenario::report("dump", DUMP_USER);
    });
    EXPECT_EQ(scenario::reported_long(r, "dump"), 1);
}

TEST(LocalBreak, CtrlBreakAtTheConsoleSetsDumpUser)
{
    Result r = run_hooked(
        [] {
            DUMP_USER = 0;
            // The break is seen at the next keyboard or DOS call, as the
            // door's polling loops make them.
            for (int i = 0; i < 200 && !DUMP_USER; ++i) {
                keystat();
                delay(10);
            }
            // The loop gives up after 200 rounds of 10 ms, about two seconds, so a break that is
            // not noticed shows up here as 0 and does not hang the test.
            scenario::report("dump", DUMP_USER);
        },
        {scenario::sysop_keys("\x03", "", 50)});
    EXPECT_EQ(scenario::reported_long(r, "dump"), 1);
}

} // namespace
