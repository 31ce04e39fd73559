// The log's key=value fields: values a log tool splits back exactly, however
// a BBS spelled the caller's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/sysop_log.h"
#include "platform/pc.h"

namespace {

struct FieldCase {
    const char *name;
    std::string value;
    std::string line;
};

void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.name; }

class LogField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LogField, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(pc::log_field("caller", GetParam().value), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LogField,
    ::testing::Values(FieldCase{"one_word", "CYBERJOE", "caller=CYBERJOE"},
                      FieldCase{"blank", "Sam Local", "caller=\"Sam Local\""},
                      FieldCase{"empty", "", "caller=\"\""},
                      FieldCase{"quote", "Joe \"Ace\"", "caller=\"Joe \\\"Ace\\\"\""},
                      FieldCase{"backslash", "C:\\BBS", "caller=\"C:\\\\BBS\""},
                      FieldCase{"equals", "a=b", "caller=\"a=b\""},
                      // CP437 0x81 is u with diaeresis; control bytes cannot end the line.
                      FieldCase{"cp437", "M\x81ller", "caller=M\xC3\xBCller"},
                      FieldCase{"box_line", "\xC4\xC4", "caller=\xE2\x94\x80\xE2\x94\x80"},
                      // Text that is UTF-8 already (a host path) stays as it is.
                      FieldCase{"utf8", "/bbs/t\xC3\xBCr", "caller=/bbs/t\xC3\xBCr"},
                      FieldCase{"overlong_is_cp437", "\xC0\xAF", "caller=\xE2\x94\x94\xC2\xBB"},
                      FieldCase{"newline", "A\nevent=end", "caller=\"A?event=end\""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

std::vector<std::string> fields_of(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line.substr(line.find("] ") + 2)); // after the stamp and the process
    return out;
}

// What the game's code calls, as it comes out: problems before and during a
// visit, the visit named on every line once it has started, its end with
// the cause the door gave.
TEST(SysopLog, TheProgramsCallsAsLines)
{
    const std::string path = ::testing::TempDir() + "sysop_log_calls.log";
    std::remove(path.c_str());
    pc::sysop_log_begin(path);
    report_problem("DOOR.SYS: cannot open the drop file: no such file");
    log_visit_detail("board", "Linked BBS");
    log_visit_start("  2", "Joe \"Ace\" Smith", 0, 58);
    log_line("Champions not saved to hiscore.dat: write failed (No space left on device).");
    log_line("error: program ended by signal 1 (Hangup)");
    log_visit_cause(1, "carrier lost");
    log_visit_result("games", "1");
    log_visit_result("best_score", "120");
    log_visit_result("games", "2"); // a key again: its new value in its place
    pc::sysop_log_end(1, false);
    pc::sysop_log_begin("");
    const std::string visit =
        "node=2 caller=\"Joe \\\"Ace\\\" Smith\" line=remote board=\"Linked BBS\" ";
    EXPECT_EQ(
        fields_of(path),
        (std::vector<std::string>{
            "event=error message=\"DOOR.SYS: cannot open the drop file: no such file\"",
            visit + "event=start minutes_left=58",
            visit + "event=error message=\"Champions not saved to hiscore.dat: write "
                    "failed (No space left on device).\"",
            visit + "event=error message=\"program ended by signal 1 (Hangup)\"",
            visit + "event=end exit=1 cause=\"carrier lost\" used=0 games=2 best_score=120"}));
    EXPECT_EQ(pc::sysop_log_problems(), "");
    std::remove(path.c_str());
}

} // namespace
