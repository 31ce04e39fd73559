// Paged text-file display, on an open door with a caller on COM1.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include <algorithm>

#include "tests/door/test_drop_support.h"

using namespace droptest;

namespace {

const char *const kHint = "(NS)nonstop? ";

struct Show {
    std::string file = "TEXT.TXT";
    std::string content; // written as `file` unless `absent`
    bool absent = false;
    int page = 3;                 // page_length for the display
    std::string typed;            // a command line already typed, its first word taken
    std::string msg11;            // error_msg11
    bool hold_deny_write = false; // another open denies writing while shown
    bool paced = false;           // the line sends at its speed
    std::vector<pc::ScriptStep> script;
};

scenario::Result show(const Show &s)
{
    TempDir dir;
    dir.write("DOOR.SYS", join_lines(door_sys_lines(), "\r\n"));
    if (!s.absent)
        dir.write(s.file, s.content);
    scenario::Scenario sc = in_dir(dir, [&s] {
        char path[] = "DOOR.SYS";
        open_door(path, nullptr, nullptr);
        page_length = static_cast<unsigned char>(s.page);
        std::strcpy(error_msg11, s.msg11.c_str());
        if (!s.typed.empty()) {
            std::strcpy(cmdline, s.typed.c_str());
            get_nextpar();
        }
        int held = s.hold_deny_write ? dos_open(s.file.c_str(), DOS_RDONLY | DOS_DENYWR) : -1;
        scenario::report("held", held >= 0 ? 1 : 0);
        idle_minutes = 3;
        scenario::report("result", display_file(s.file.c_str()));
        scenario::report("idle_minutes", idle_minutes);
        scenario::report("attr", get_attr());
        scenario::report("cmdline0", cmdline[0]);
        scenario::report("ctrlk_enabled", ctrlk_enabled);
        close_door();
        return 0;
    });
    sc.cfg.script = s.script;
    sc.cfg.com[0].paced = s.paced;
    return scenario::run(sc);
}

std::string numbered_lines(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "LINE" + std::to_string(100 + i) + "\r\n";
    return s;
}

size_t count(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

// The order in which lines and questions reached the caller: "L<n>" per
// line shown, "?" per question.
std::string shown_order(const std::string &caller, int lines)
{
    std::vector<std::pair<size_t, std::string>> marks;
    for (int i = 1; i <= lines; i++)
        for (size_t at = caller.find("LINE" + std::to_string(100 + i)); at != std::string::npos;
             at = caller.find("LINE" + std::to_string(100 + i), at + 1))
            marks.push_back({at, "L" + std::to_string(i)});
    for (size_t at = caller.find("More: "); at != std::string::npos;
         at = caller.find("More: ", at + 1))
        marks.push_back({at, "?"});
    std::sort(marks.begin(), marks.end());
    std::string out;
    for (const auto &m : marks)
        out += m.second + " ";
    return out;
}

pc::ScriptStep answer(const std::string &text) { return scenario::caller_sends(text, kHint); }

} // namespace

struct PagesWithTheQuestionCase {
    const char *name;
    int page;
    std::string typed;
    std::vector<pc::ScriptStep> script;
    const char *order;
};
const PagesWithTheQuestionCase PagesWithTheQuestion_cases[] = {
    {"Enter at every question",
     3,
     "",
     {answer("\r"), answer("\r"), answer("\r")},
     "L1 L2 L3 ? L4 L5 L6 ? L7 L8 L9 ? L10 "},
    {"N stops at the first question", 3, "", {answer("N\r")}, "L1 L2 L3 ? "},
    {"NS at the question runs to the end",
     3,
     "",
     {answer("NS\r")},
     "L1 L2 L3 ? L4 L5 L6 L7 L8 L9 L10 "},
    {"NS typed with the command", 3, "SHOW NS", {}, "L1 L2 L3 L4 L5 L6 L7 L8 L9 L10 "},
    {"page length 0 pages nothing", 0, "", {}, "L1 L2 L3 L4 L5 L6 L7 L8 L9 L10 "},
};

class PagesWithTheQuestion : public ::testing::TestWithParam<PagesWithTheQuestionCase> {};

TEST_P(PagesWithTheQuestion, Case)
{
    const PagesWithTheQuestionCase &c = GetParam();
    Show s;
    s.content = numbered_lines(10);
    s.page = c.page;
    s.typed = c.typed;
    s.script = c.script;
    scenario::Result r = show(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(shown_order(r.caller, 10), c.order);
    EXPECT_EQ(scenario::reported(r, "result"), "0");
    // Afterwards: the colour code as it was, the typed line used up, Ctrl-K off.
    EXPECT_EQ(scenario::mismatches(r, {{"attr", "7"}, {"cmdline0", "0"}, {"ctrlk_enabled", "0"}}),
              "");
}

INSTANTIATE_TEST_SUITE_P(TextFile, PagesWithTheQuestion,
                         ::testing::ValuesIn(PagesWithTheQuestion_cases), test_names::case_name);

TEST(TextFile, EveryByteSentOnceInOrder)
{
    // 2010 bytes: more than one read block and many pieces.
    std::string text;
    for (int i = 0; text.size() < 2010; i++)
        text += "<" + std::to_string(i) + ">";
    text.resize(2010);
    Show s;
    s.content = text;
    s.page = 0;
    scenario::Result r = show(s);
    EXPECT_EQ(count(r.caller, text), 1u);
    EXPECT_EQ(count(r.caller, "<0>"), 1u);
}

TEST(TextFile, TabsAndLongLines)
{
    // A 100-character line counts as two, so with two lines a page the
    // question follows it; a TAB is one blank.
    Show s;
    s.content = std::string(100, 'x') + "\nNEXT\tEND\n";
    s.page = 2;
    s.script = {answer("\r")};
    scenario::Result r = show(s);
    size_t long_line = r.caller.find(std::string(100, 'x') + "\n");
    size_t question = r.caller.find("More: ");
    size_t next = r.caller.find("NEXT END\n");
    ASSERT_NE(long_line, std::string::npos);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(count(r.caller, "More: "), 1u);
    EXPECT_LT(long_line, question);
    EXPECT_LT(question, next);
}

TEST(TextFile, CtrlKStops)
{
    Show s;
    s.content = numbered_lines(3) + std::string(3000, 'z');
    s.page = 3;
    s.paced = true;
    s.script = {answer("\r"), scenario::caller_sends("\x0b", "zzzz")};
    scenario::Result r = show(s);
    EXPECT_EQ(scenario::reported(r, "result"), "0");
    EXPECT_LT(count(r.caller, "z"), 3000u);
}

TEST(TextFile, MissingFile)
{
    Show s;
    s.file = "MISSING.TXT";
    s.absent = true;
    scenario::Result r = show(s);
    EXPECT_EQ(scenario::reported(r, "result"), "1");
    EXPECT_NE(r.caller.find("\a\r\nERROR: Unable to open: MISSING.TXT"), std::string::npos);

    s.msg11 = "No news today.";
    r = show(s);
    EXPECT_EQ(scenario::reported(r, "result"), "1");
    EXPECT_NE(r.caller.find("No news today."), std::string::npos);
    EXPECT_EQ(r.caller.find("Unable to open"), std::string::npos);
}

// The display only reads: a file that may not be written is shown.
TEST(TextFile, ShownWhileWritingIsDenied)
{
    Show s;
    s.content = numbered_lines(2);
    s.hold_deny_write = true;
    scenario::Result r = show(s);
    EXPECT_EQ(scenario::mismatches(r, {{"held", "1"}, {"result", "0"}}), "");
    EXPECT_EQ(shown_order(r.caller, 2), "L1 L2 ");
}

// An ANSI file takes effect on the local screen too; afterwards the colour
// code is back as it was, and the display counted as activity.
TEST(TextFile, AnsiFileOnBothScreensColourRestored)
{
    Show s;
    s.content = "\x1b[1;31mRED\r\nPLAIN\r\n";
    s.page = 0;
    scenario::Result r = show(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(r.caller.find("\x1b[1;31mRED\r\nPLAIN\r\n"), std::string::npos);
    int row = -1;
    for (int i = 0; i < 23 && row < 0; i++)
        if (r.row(i).rfind("RED", 0) == 0)
            row = i;
    ASSERT_GE(row, 0) << r.screen;
    EXPECT_EQ(r.attr(row, 0), 0x0C);
    EXPECT_EQ(r.row(row + 1).substr(0, 5), "PLAIN");
    EXPECT_EQ(scenario::mismatches(r, {{"attr", "7"}, {"idle_minutes", "0"}}), "");
}

// A NUL byte ends the text of the piece that holds it.
TEST(TextFile, NulEndsItsPiece)
{
    Show s;
    s.content = std::string("one\0two\r\nthree", 14);
    s.page = 0;
    scenario::Result r = show(s);
    EXPECT_EQ(scenario::reported(r, "result"), "0");
    EXPECT_NE(r.caller.find("one"), std::string::npos);
    EXPECT_EQ(r.caller.find("two"), std::string::npos);
    EXPECT_EQ(r.caller.find("three"), std::string::npos);
}
