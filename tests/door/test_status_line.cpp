// The caller-status rows, byte for byte and attribute for attribute, for
// each drop-file kind; the view cycle; the sysop-next mark; the blank rows.
#include <gtest/gtest.h>

#include <functional>

#include "game/stkr.h"
#include "tests/door/test_status_fixture.h"

using namespace console_test;

namespace {

// Three columns of node field, 65 of caller text and these twelve characters make a row of 80. The
// blank between the two times is column 74, where the next-mark goes, so the cases built with
// CLOCK expect no mark.
const std::string CLOCK = "10:00 09:55 "; // clock, mark column, time_logged, blank
const std::string DATE = "03/05/24";
const char *START = "2024-03-05 10:00:30";

std::string row25(const std::string &left, const std::string &prog = "Stakora " STKR_VERSION)
{
    // The left part fills 45 columns and the help text reaches 55; blanks then push the name so
    // that it ends in column 79. With prog "X" the inner pad goes to 78, with twenty letters to
    // 59.
    return pad(pad(left, 45) + "ALT-H=Help", 79 - prog.size()) + prog + " ";
}

// setup runs in the child after the defaults and the kind are set and before the visit opens, so
// the first drawing already sees its values. node_attr counts for the first node_cols columns of
// row 24 alone; the other cells of both rows must be 0x70.
struct StatusCase {
    const char *name;
    Kind kind;
    bool remote;
    std::function<void()> setup;
    std::string row24;
    std::string row25;
    uint8_t node_attr;
    int node_cols; // columns in the node colour
};

// Flags close up when one between them is off: with alarm and printer on and the page bell not
// set, (A)(P) stands without a gap.
const StatusCase kCases[] = {
    {"error_corrected_pcb", Kind::PcbNew, true,
     [] {
         error_connection = 1;
         set_text(user.city, "BOSTON MA");
         callalarm = 1;
         printer = 1;
     },
     "12 " + pad("(9600E) JOHN SMITH - BOSTON MA", 65) + CLOCK, row25(DATE + "          (A)(P)"),
     0x0B, 3},
    {"local_never_shows_E", Kind::PcbNew, false, [] { error_connection = 1; },
     "12 " + pad("(Local) JOHN SMITH", 65) + CLOCK, row25(DATE + "          "), 0x0B, 3},
    {"sysop_record", Kind::PcbNew, true,
     [] {
         user_record = 1;
         pagebell = 1;
     },
     "12 " + pad("(9600) SYSOP", 65) + CLOCK, row25(DATE + "          (B)"), 0x0B, 3},
    {"pcb_with_users_file_sec_from_record", Kind::PcbNew, true,
     [] {
         // This kind shows Sec= when USERSFILE is set, with the level from user.security; the
         // cases above do not set it and expect no such field.
         USERSFILE = 1;
         user.security = 110;
     },
     "12 " + pad("(9600) JOHN SMITH", 65) + CLOCK, row25(DATE + "  Sec=110          "), 0x0B, 3},
    {"older_layout", Kind::PcbOld, true,
     [] {
         // The same two settings as in the case before, yet no Sec= appears. The older layout has
         // no node number either: its three columns stay blank, in the ordinary 0x70.
         USERSFILE = 1;
         user.security = 110;
         printer = 1;
     },
     "   " + pad("(9600) JOHN SMITH", 65) + CLOCK, row25(DATE + "          (P)"), 0x70, 3},
    {"callinfo_sec_level_no_flags", Kind::Callinfo, true,
     [] {
         // Two different levels are set so that the row tells which one was used: 25 is
         // security_level, while 99 would mean user.security. All three flags are on, but none may
         // show.
         set_text(security_level, "25");
         user.security = 99;
         callalarm = pagebell = printer = 1;
     },
     "12 " + pad("(9600) JOHN SMITH", 65) + CLOCK, row25(DATE + "  Sec=25          "), 0x0B, 3},
    {"gap_sec_level_no_flags", Kind::Gap, true,
     [] {
         set_text(security_level, "10");
         printer = 1;
     },
     "12 " + pad("(9600) JOHN SMITH", 65) + CLOCK, row25(DATE + "  Sec=10          "), 0x0B, 3},
    {"generic_no_speed_no_sec", Kind::Generic, true,
     [] {
         set_text(user.city, "OSLO");
         printer = 1;
     },
     "12 " + pad("JOHN SMITH - OSLO", 65) + CLOCK, row25(DATE + "          (P)"), 0x70, 3},
    {"control_characters_as_blanks", Kind::PcbNew, true,
     [] {
         // Written to the screen as they are, these characters could move the cursor and break the
         // row. One blank for one character keeps the later columns in place. In the city, the
         // escape \x1b ends before N because N is not a hex digit.
         set_text(fullname, "JO\rHN\bSM\nTH");
         set_text(user.city, "B\aST\x1bN");
     },
     "12 " + pad("(9600) JO HN SM TH - B ST N", 65) + CLOCK, row25(DATE + "          "), 0x0B, 3},
    {"widest_fields", Kind::PcbNew, true,
     [] {
         // The node field takes 4 columns, the speed with its blank 10, the name 25, the dash with
         // its blanks 3 and the city 24. That makes 66 and leaves two blanks before the clock in
         // column 69.
         set_text(node, "255");
         set_text(baud_rate, "115200");
         error_connection = 1;
         set_text(fullname, "ABCDEFGHIJKLMNOPQRSTUVWXY");
         set_text(user.city, "CITYCITYCITYCITYCITYCITY");
         set_text(progname, "ABCDEFGHIJKLMNOPQRST");
     },
     "255 " + pad("(115200E) ABCDEFGHIJKLMNOPQRSTUVWXY - CITYCITYCITYCITYCITYCITY", 64) + CLOCK,
     row25(DATE + "          ", "ABCDEFGHIJKLMNOPQRST"), 0x0B, 4},
    {"short_progname_ends_at_79", Kind::PcbNew, true, [] { set_text(progname, "X"); },
     "12 " + pad("(9600) JOHN SMITH", 65) + CLOCK, row25(DATE + "          ", "X"), 0x0B, 3},
    {"empty_node_line_format", Kind::Gap, true, [] { node[0] = 0; },
     pad("(9600) JOHN SMITH", 67) + CLOCK + " ", row25(DATE + "  Sec=          "), 0x70, 0},
};

class StatusRows : public ::testing::TestWithParam<StatusCase> {};

// The globals belong to the child, so their values come back through report, while the final
// screen comes back in r. start_visit draws the rows first; refresh_status draws them again with
// text, cursor and colour already placed, to show that it disturbs none of them.
TEST_P(StatusRows, RowsByteForByte)
{
    const StatusCase &c = GetParam();
    scenario::Scenario s = at_time(START);
    s.body = [&] {
        visit_defaults();
        set_kind(c.kind);
        c.setup();
        start_visit(c.remote);
        // Output above the rows: must neither scroll nor be overwritten.
        set_r_c(1, 1);
        local_puts("TOP");
        // The last row above the status rows, where a scroll would show at once because the text
        // would move up.
        set_r_c(23, 1);
        local_puts("BOTTOM");
        // Cursor and colour must be the same after the drawing. The position goes back as one
        // number: 10 * 100 + 7 = 1007.
        set_r_c(10, 7);
        set_attr(0x1E);
        refresh_status();
        scenario::report("cursor", cursor_row() * 100 + cursor_col());
        scenario::report("attr", get_attr());
        scenario::report("window", window_bottom);
        scenario::report("drawing", status_drawing);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.row(23), c.row24);
    EXPECT_EQ(r.row(24), c.row25);
    // The node colour covers three columns for "12 " and four for "255 ". With an empty node the
    // count is 0, so node_attr is not used, and the clock moves one column to the left: 67 + 12 +
    // 1 = 80.
    for (int col = 0; col < 80; ++col) {
        uint8_t want = col < c.node_cols ? c.node_attr : 0x70;
        EXPECT_EQ(r.attr(23, col), want) << "row 24 column " << col + 1;
        EXPECT_EQ(r.attr(24, col), 0x70) << "row 25 column " << col + 1;
    }
    EXPECT_EQ(r.row(0).substr(0, 3), "TOP");
    EXPECT_EQ(r.row(22).substr(0, 6), "BOTTOM");
    EXPECT_EQ(scenario::mismatches(r, {{"cursor", "1007"},
                                       {"attr", std::to_string(0x1E)},
                                       {"window", "22"},
                                       {"drawing", "0"}}),
              "");
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, StatusRows, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The edge case spelled out by columns, independent of the table above.
TEST(StatusRows, ClockInColumns69To73MarkAt74)
{
    scenario::Scenario s = at_time("2024-03-05 21:47:05");
    s.body = [] {
        visit_defaults();
        error_connection = 1;
        set_text(fullname, "ABCDEFGHIJKLMNOPQRSTUV"); // "(9600E) " + 22 = 30
        set_text(time_logged, "20:01");
        start_visit();
        // The mark goes into a row that is already drawn. It lands at index 73 in 0xF0, which is
        // the row's own 0x70 with the blink bit 0x80 added.
        next_key(NEXT_X);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    std::string row = r.row(23);
    EXPECT_EQ(row.substr(0, 3), "12 ");
    EXPECT_EQ(row.substr(3, 30), "(9600E) ABCDEFGHIJKLMNOPQRSTUV");
    EXPECT_EQ(row.substr(33, 35), std::string(35, ' ')); // pad to column 68
    EXPECT_EQ(row.substr(68, 5), "21:47");
    EXPECT_EQ(row[73], 'X');
    EXPECT_EQ(r.attr(23, 73), 0xF0);
    EXPECT_EQ(row.substr(74, 5), "20:01");
    EXPECT_EQ(row[79], ' ');
}

// Snapshot of both rows in the child, for the sequences below.
void snap(const char *key)
{
    scenario::report(std::string(key) + "24", row_text(24));
    scenario::report(std::string(key) + "25", row_text(25));
}

// Three presses take status_mode from 1 (caller) to 2 (help), 3 (port) and back to 1. The last
// rows are compared with the first snapshot, which holds while the clock still shows the same
// minute.
TEST(StatusViews, AltHCyclesHelpPortCallerBlankingFirst)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        snap("caller");
        for (const char *k : {"v1", "v2", "v3"}) {
            sysop_key(KEY_ALT_H);
            snap(k);
            scenario::report(std::string(k) + "mode", status_mode);
        }
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "v124"), pad("12  Alt ->  N=Next X=DOS H=Com port status", 80));
    EXPECT_EQ(scenario::reported(r, "v125"),
              pad("   F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat", 80));
    EXPECT_EQ(scenario::reported(r, "v1mode"), "2");
    // The port view replaces the help text entirely: the rows were blanked.
    EXPECT_EQ(scenario::reported(r, "v224").substr(0, 19), "12  DTE Baud: 38400");
    EXPECT_EQ(scenario::reported(r, "v224").find("Alt"), std::string::npos);
    EXPECT_EQ(scenario::reported(r, "v225").find("F3="), std::string::npos);
    EXPECT_EQ(scenario::mismatches(r, {{"v2mode", "3"},
                                       {"v324", scenario::reported(r, "caller24")},
                                       {"v325", scenario::reported(r, "caller25")},
                                       {"v3mode", "1"}}),
              "");
}

// The second press blanks both the mark and its byte in the image, yet the next redraw shows N
// again, so a redraw does not depend on that byte alone. F3 then drops the request, and the last
// redraw still shows N, which by now is back in the image.
TEST(StatusViews, AltNSetsBlinkingNThenClearsItAndARedrawBringsItBack)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        const char *keys[] = {"first", "second", "redraw", "other_key", "redraw2"};
        for (const char *k : keys) {
            std::string key = k;
            if (key == "first" || key == "second")
                sysop_key(KEY_ALT_N);
            else if (key == "other_key")
                sysop_key(KEY_F3); // any other key: no request pending
            else
                refresh_status();
            // row_text is indexed from 0 and attr_at counts from 1, so 73 and 74 are the same
            // column.
            scenario::report(key + "_ch", row_text(24).substr(73, 1));
            scenario::report(key + "_attr", attr_at(24, 74));
            scenario::report(key + "_image", image_bytes(IMAGE_NEXT_MARK, 1));
        }
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    struct Want {
        const char *step, *ch;
        int attr;
        const char *image;
    };
    for (Want w : {Want{"first", "N", 0xF0, "N"}, Want{"second", " ", 0x70, " "},
                   Want{"redraw", "N", 0xF0, "N"}, Want{"other_key", "N", 0xF0, "N"},
                   Want{"redraw2", "N", 0xF0, "N"}}) {
        EXPECT_EQ(scenario::reported(r, std::string(w.step) + "_ch"), w.ch) << w.step;
        EXPECT_EQ(scenario::reported(r, std::string(w.step) + "_attr"), std::to_string(w.attr))
            << w.step;
        EXPECT_EQ(scenario::reported(r, std::string(w.step) + "_image"), w.image) << w.step;
    }
}

// A different letter replaces the mark, where the same letter pressed again clears it. Two of the
// reports join the letter on the screen with the byte in the image, so "NN" and "XX" show that
// both changed together.
TEST(StatusViews, AltXThenAltNReplacesTheLetterAndStoredMarkShowsOnRedraw)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        image_store[IMAGE_NEXT_MARK] = 'X'; // as the BBS left it
        start_visit();
        scenario::report("opened", row_text(24).substr(73, 1));
        sysop_key(KEY_ALT_N);
        scenario::report("alt_n", row_text(24).substr(73, 1) + image_bytes(IMAGE_NEXT_MARK, 1));
        sysop_key(KEY_ALT_X);
        scenario::report("alt_x", row_text(24).substr(73, 1) + image_bytes(IMAGE_NEXT_MARK, 1));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"opened", "X"}, {"alt_n", "NN"}, {"alt_x", "XX"}}), "");
}

// In a binary image the mark is byte 8, after four two-character flags. In a line-format image
// that place belongs to the text, so comparing the first 16 bytes with LINE_TEXT catches a mark
// written there.
TEST(StatusViews, LineFormatNeverShowsTheMark)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        set_kind(Kind::Generic);
        start_visit();
        std::string before = row_text(24);
        next_key(NEXT_N);
        scenario::report("same", row_text(24) == before ? 1 : 0);
        scenario::report("image_kept", image_bytes(0, 16) == LINE_TEXT ? 1 : 0);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"same", "1"}, {"image_kept", "1"}}), "");
}

// With the display off, a redraw request is used up without drawing, and clear_status and
// status_help leave the rows alone. next_key still writes "12 " in 0x0B to the node field, but
// puts no N on the row or in the image.
TEST(StatusViews, DisplayOffDrawsNothingButTheMarkKeyWritesTheNodeField)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        clear_screen(); // blank rows, attribute 07h
        display = 0;
        status_refresh = 1;
        refresh_status();
        scenario::report("refresh", status_refresh);
        snap("after_refresh");
        clear_status();
        status_help();
        snap("after_help");
        next_key(NEXT_N);
        snap("after_alt_n");
        scenario::report("node_attr", attr_at(24, 1));
        scenario::report("image", image_bytes(IMAGE_NEXT_MARK, 1));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::string blank(80, ' ');
    EXPECT_EQ(scenario::mismatches(r, {{"refresh", "0"},
                                       {"after_refresh24", blank},
                                       {"after_help24", blank},
                                       {"after_help25", blank},
                                       {"after_alt_n24", pad("12 ", 80)},
                                       {"after_alt_n25", blank},
                                       {"node_attr", std::to_string(0x0B)},
                                       {"image", " "}}),
              "");
}

// After clear_screen the rows are already blank in 07h, so the text alone would match without any
// work; the 0x70 in all 160 cells shows that clear_status painted them. The cursor must be back at
// row 5, column 9, reported as 509.
TEST(StatusViews, BlankViewFillsBothRowsToColumn80AndEmptiesTheBuffers)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        // Both buffers must hold text first, or finding them empty later would prove nothing.
        scenario::report("built", status_line1[0] != 0 && status_line2[0] != 0 ? 1 : 0);
        clear_screen();
        set_r_c(5, 9);
        clear_status();
        scenario::report("emptied", status_line1[0] == 0 && status_line2[0] == 0 ? 1 : 0);
        scenario::report("mode", status_mode);
        scenario::report("cursor", cursor_row() * 100 + cursor_col());
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.row(23), std::string(80, ' '));
    EXPECT_EQ(r.row(24), std::string(80, ' '));
    for (int col = 0; col < 80; ++col) {
        EXPECT_EQ(r.attr(23, col), 0x70) << col;
        EXPECT_EQ(r.attr(24, col), 0x70) << col;
    }
    EXPECT_EQ(r.attr(22, 0), 0x07); // row 23 untouched by the blanking
    EXPECT_EQ(scenario::mismatches(
                  r, {{"built", "1"}, {"emptied", "1"}, {"mode", "1"}, {"cursor", "509"}}),
              "");
}

// While status_drawing is set, a redraw request is dropped and not kept for later, so
// status_refresh ends at 0. status_help does not move on either: the mode stays 2, where one more
// step would give 3 and the port view.
TEST(StatusViews, RedrawRequestIgnoredWhileDrawing)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        status_help();      // view 2 on screen
        status_drawing = 1; // as if a view were being drawn
        status_refresh = 1;
        refresh_status();
        status_help();
        scenario::report("mode", status_mode);
        scenario::report("refresh", status_refresh);
        scenario::report("row24", row_text(24));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"mode", "2"}, {"refresh", "0"}}), "");
    EXPECT_EQ(scenario::reported(r, "row24").substr(0, 9), "12  Alt -");
}

TEST(StatusViews, ModeOutsideTheViewsIsDrawnAndStoredAsCallerStatus)
{
    scenario::Scenario s = at_time(START);
    s.body = [] {
        visit_defaults();
        start_visit();
        std::string caller = row_text(24);
        // The rows are emptied first, so a match with the saved caller row must come from the
        // drawing below.
        clear_status();
        // The views are 1 to 3. For 9, draw_status must show view 1 and also store 1, so that the
        // next step of the cycle starts from a valid view.
        status_mode = 9;
        draw_status();
        status_drawing = 0;
        scenario::report("mode", status_mode);
        scenario::report("same", row_text(24) == caller ? 1 : 0);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"mode", "1"}, {"same", "1"}}), "");
}

} // namespace
