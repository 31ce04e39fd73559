// The log's key=value fields: values a log tool splits back exactly, however
// a BBS spelled the caller's name.
#include <gtest/gtest.h>

#include "platform/host/sysop_log.h"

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
                      FieldCase{"newline", "A\nevent=end", "caller=\"A?event=end\""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
