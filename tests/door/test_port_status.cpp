// The com port status view (Alt-H twice): speeds, UART type, the four modem
// lines and the blinking warnings, on the real UART model of the machine.
#include <gtest/gtest.h>

#include <functional>

#include "tests/door/test_status_fixture.h"

using namespace console_test;

namespace {

// An 80-column row with texts placed at 1-based columns.
std::string place(std::initializer_list<std::pair<int, std::string>> parts)
{
    // Starting from 80 blanks makes the comparison cover the gaps too, so a stray character
    // between two texts fails the test.
    std::string row(80, ' ');
    // Later parts overwrite earlier ones where they overlap. " DTE Baud: 38400" is 16 characters,
    // so from column 4 it ends at 19, just before the next text at 20.
    for (const auto &[col, text] : parts)
        row.replace(col - 1, text.size(), text);
    return row;
}

// Fits a two-digit node and a five-digit speed. With node 255 and 115200 the texts move right: 17
// characters from column 5 push ErrCorr to 22, so that case calls place() itself.
std::string row24(const char *bps, const char *ecc, const char *cts_dcd)
{
    return place({{1, "12 "},
                  {4, std::string(" DTE Baud: ") + bps},
                  {20, std::string(" ErrCorr: ") + ecc},
                  {50, cts_dcd}});
}
// Nothing has to move here for long speeds: " Carrier : 115200" fills columns 3 to 19 and the UART
// text starts at 20.
std::string row25(const char *carrier, const char *uart, const char *dsr_dtr)
{
    return place({{3, std::string(" Carrier : ") + carrier},
                  {20, std::string(" Uart   : ") + uart},
                  {50, dsr_dtr}});
}

struct PortCase {
    const char *name;
    pc::UartModel model;
    bool remote;
    // Runs once the visit is started and before the first Alt-H, so it can change the line or the
    // texts that the view is about to show.
    std::function<void()> before_view;
    std::string row24, row25;
    // Whether FLOW must blink on row 25, which happens while the caller's XOFF holds the output.
    bool flow;
};

void wait_ms(unsigned ms) { delay(ms); }

const PortCase kCases[] = {
    {"fifo_uart_lines_up", pc::UartModel::U16550A, true, [] { error_connection = 1; },
     row24("38400", "Yes", " CTS: 1 DCD: 1"),
     row25("9600", "16550A FIFO enabled", " DSR: 1 DTR: 1"), false},
    {"long_speeds_and_node_overwrite_nothing", pc::UartModel::U16550A, true,
     [] {
         // The port is already open by now, so this changes the texts that the view prints.
         set_text(node, "255");
         set_text(bps_open, "115200");
         set_text(baud_rate, "115200");
     },
     place({{1, "255 "}, {5, " DTE Baud: 115200"}, {22, " ErrCorr: No"}, {50, " CTS: 1 DCD: 1"}}),
     row25("115200", "16550A FIFO enabled", " DSR: 1 DTR: 1"), false},
    {"uart_without_fifo", pc::UartModel::U8250, true, [] {}, row24("38400", "No", " CTS: 1 DCD: 1"),
     row25("9600", "8250/16450", " DSR: 1 DTR: 1"), false},
    {"local_visit_lines_not_sampled", pc::UartModel::U16550A, false, [] {},
     row24("38400", "No", " CTS: - DCD: -"), row25("Local", "N/A", " DSR: - DTR: -"), false},
    {"cts_low", pc::UartModel::U16550A, true,
     [] {
         pc::caller_set_cts(false);
         wait_ms(5);
     },
     row24("38400", "No", " CTS: 0 DCD: 1"), row25("9600", "16550A FIFO enabled", " DSR: 1 DTR: 1"),
     false},
    {"carrier_gone", pc::UartModel::U16550A, true,
     [] {
         pc::caller_hangup();
         wait_ms(5);
     },
     row24("38400", "No", " CTS: 1 DCD: 0"), row25("9600", "16550A FIFO enabled", " DSR: 1 DTR: 1"),
     false},
    {"caller_sent_xoff", pc::UartModel::U16550A, true,
     [] {
         pc::caller_send("\x13");
         // Waits for the XOFF to be taken in, for about 100 ms at most. The limit keeps a missed
         // XOFF from hanging the test; the FLOW check then fails instead.
         for (int i = 0; i < 100 && !tx_held; ++i)
             wait_ms(1);
     },
     row24("38400", "No", " CTS: 1 DCD: 1"),
     place({{3, " Carrier : 9600"},
            {20, " Uart   : 16550A FIFO enabled"},
            {50, " DSR: 1 DTR: 1"},
            {67, "FLOW"}}),
     true},
};

class PortView : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortView, RowsAndWarnings)
{
    const PortCase &c = GetParam();
    scenario::Scenario s;
    s.cfg.start_time = "2024-03-05 10:00:30";
    // Entry 0 is COM1, the port that start_visit() opens for a remote caller.
    s.cfg.com[0].model = c.model;
    s.body = [&] {
        // Must come before start_visit(): it sets the speed text to 9600, which would overwrite
        // the "Local" of a local visit.
        visit_defaults();
        start_visit(c.remote);
        c.before_view();
        sysop_key(KEY_ALT_H);
        sysop_key(KEY_ALT_H);
        scenario::report("mode", status_mode);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "mode"), "3");
    EXPECT_EQ(r.row(23), c.row24);
    EXPECT_EQ(r.row(24), c.row25);
    // Indexes 66 to 69 are the four cells of FLOW at column 67. 0xF0 is the row's normal 0x70 with
    // the blink bit 0x80 added.
    for (int col = 66; col < 70; ++col)
        EXPECT_EQ(r.attr(24, col), c.flow ? 0xF0 : 0x70) << col;
    // The eleven cells where TQUEUE FULL would stand; they must not blink in these cases.
    for (int col = 66; col < 77; ++col)
        EXPECT_EQ(r.attr(23, col), 0x70) << col;
    EXPECT_EQ(r.attr(23, 0), 0x0B);
    EXPECT_EQ(r.attr(23, 4), 0x70);
}

// The names go straight into the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(PortLines, PortView, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A text refused by the full queue waits; the sysop's keys still work in
// that wait, and the port view drawn there shows the refusal.
TEST(PortView, TqueueFullBlinksWhileATextWaitsForRoom)
{
    scenario::Scenario s;
    s.cfg.start_time = "2024-03-05 10:00:30";
    s.body = [] {
        visit_defaults();
        start_visit();
        // With CTS low the queue cannot drain, so the long text below has to wait for room.
        pc::caller_set_cts(false);
        delay(5);
        // The keys are queued in advance because transmit_data() does not return while it waits.
        // F8 must come last, or the wait would end before the port view is drawn.
        pc::push_key_word(KEY_ALT_H);
        pc::push_key_word(KEY_ALT_H);
        pc::push_key_word(KEY_F8); // ends the wait
        // Static storage starts as zeros, so after 5000 bytes are filled the last one still ends
        // the string.
        static char text[5001];
        std::memset(text, 'x', 5000);
        transmit_data(text);
        scenario::report("mode", status_mode);
        scenario::report("sysop_exit", sysop_exit);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"mode", "3"}, {"sysop_exit", "1"}}), "");
    EXPECT_EQ(r.row(23), place({{1, "12 "},
                                {4, " DTE Baud: 38400"},
                                {20, " ErrCorr: No"},
                                {50, " CTS: 0 DCD: 1"},
                                {67, "TQUEUE FULL"}}));
    for (int col = 66; col < 77; ++col)
        EXPECT_EQ(r.attr(23, col), 0xF0) << col;
    // The cell right after the eleven letters has the normal colour, so the blinking stops with
    // the text.
    EXPECT_EQ(r.attr(23, 77), 0x70);
}

// DTR is raised by the sampling itself, so its digit is 1 even after a drop.
TEST(PortView, DtrDigitIsOneAfterLowerDtr)
{
    scenario::Scenario s;
    s.cfg.start_time = "2024-03-05 10:00:30";
    s.body = [] {
        visit_defaults();
        start_visit();
        lower_dtr();
        // Reported before the view is drawn, to prove that the drop took effect and that the later
        // 1 comes from the drawing.
        scenario::report("dtr_before", dtr_state);
        status_mode = STATUS_PORT;
        draw_status();
        status_drawing = 0;
        // The DSR and DTR text starts at index 49 and its last digit is 13 characters further on,
        // at 62.
        scenario::report("dtr_digit", row_text(25).substr(62, 1));
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"dtr_before", "0"}, {"dtr_digit", "1"}}), "");
}

// The view is not refreshed by itself: the next status refresh replaces it.
TEST(PortView, NextRefreshReturnsToCallerStatus)
{
    scenario::Scenario s;
    s.cfg.start_time = "2024-03-05 10:00:30";
    s.body = [] {
        visit_defaults();
        start_visit();
        std::string caller = row_text(24);
        status_help();
        status_help();
        // Ten characters from column 4 are enough to tell the port view from the caller status
        // saved above.
        scenario::report("port_view", row_text(24).substr(3, 10));
        refresh_status();
        scenario::report("back", row_text(24) == caller ? 1 : 0);
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"port_view", " DTE Baud:"}, {"back", "1"}}), "");
}

} // namespace
