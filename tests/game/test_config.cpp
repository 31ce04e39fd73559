// stkr.cfg: four lines, the 79-byte line limit and DOS text mode.
#include <gtest/gtest.h>

#include <string>

#include "game/stkr.h"
#include "tests/game/game_fixture.h"

namespace {

struct Cfg {
    const char *what;
    std::string file;
    std::string bbs, drop, plain, ansi;
};

// The letters run on and wrap after 26, so a value cut or shifted by one character compares
// unequal; a run of one letter would hide that.
std::string chars(int n, char first = 'a')
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>(first + i % 26);
    return s;
}

TEST(Config, Lines)
{
    const std::string l79 = chars(79), l100 = chars(100, 'A');
    const Cfg cases[] = {
        {"four DOS lines", "My BBS\r\nC:\\PCB\\PCBOARD.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n",
         "My BBS", "C:\\PCB\\PCBOARD.SYS", "SCORES.TXT", "SCORES.ANS"},
        {"no line end after line 4", "B\r\nD\r\nP\r\nANSI", "B", "D", "P", "ANSI"},
        {"line 2 last, without its line end", "B\r\nDOOR.SYS", "B", "DOOR.SYS", "", ""},
        {"line 3 last, without its line end", "B\r\nD\r\nSC.TXT", "B", "D", "SC.TXT", ""},
        {"three lines", "B\r\nD\r\nP\r\n", "B", "D", "P", ""},
        {"empty line 3", "B\r\nD\r\n\r\nA\r\n", "B", "D", "", "A"},
        {"trailing blanks belong to the value", "B  \r\nD \r\nP\r\nA \r\n", "B  ", "D ", "P", "A "},
        {"bare LF line ends", "B\nD\nP\nA\n", "B", "D", "P", "A"},
        {"Ctrl-Z ends the file", "B\r\nD\r\n\x1aP\r\nA\r\n", "B", "D", "", ""},
        {"line 1 of 79: cut to 39, its line end read as line 2", l79 + "\r\nD\r\nP\r\nA\r\n",
         l79.substr(0, 39), "", "D", "P"},
        {"line 1 of 78 is not split", l79.substr(0, 78) + "\r\nD\r\nP\r\nA\r\n", l79.substr(0, 39),
         "D", "P", "A"},
        {"line 2 of 100: 78 characters, the 79th lost, the rest is line 3",
         "B\r\n" + l100 + "\r\nP\r\nA\r\n", "B", l100.substr(0, 78), l100.substr(79), "P"},
        {"line 4 of 79 without a line end is whole", "B\r\nD\r\nP\r\n" + l79, "B", "D", "P", l79},
        {"empty file", "", "", "", "", ""},
    };
    std::string dir = gt::scratchdir();
    gt::onmachine([&] {
        for (const Cfg &c : cases) {
            gt::writefile(dir + "/stkr.cfg", c.file);
            // Marks the four globals, so that an expected "" shows readcfg cleared the value and a
            // result of the previous case cannot pass for this one.
            bbsname[0] = callinfo[0] = bullbbsn[0] = bullscrn[0] = 'X';
            // ASSERT returns from the lambda, so a failed read ends the remaining cases too; the
            // globals would hold nothing worth comparing.
            ASSERT_EQ(readcfg((dir + "/stkr.cfg").c_str()), 0) << c.what;
            EXPECT_EQ(bbsname, c.bbs) << c.what;
            EXPECT_EQ(callinfo, c.drop) << c.what;
            EXPECT_EQ(bullbbsn, c.plain) << c.what;
            EXPECT_EQ(bullscrn, c.ansi) << c.what;
        }
    });
}

TEST(Config, FoundWhateverTheCaseOfItsName)
{
    std::string dir = gt::scratchdir();
    // Only the upper-case name is on the disk while readcfg is asked for the lower-case one. The
    // none.cfg call below shows that a name with no match in either case still fails.
    gt::writefile(dir + "/STKR.CFG", "Upper\r\nD\r\nP\r\nA\r\n");
    gt::onmachine([&] {
        EXPECT_EQ(readcfg((dir + "/stkr.cfg").c_str()), 0);
        EXPECT_STREQ(bbsname, "Upper");
        EXPECT_EQ(readcfg((dir + "/none.cfg").c_str()), 1);
    });
}

// Whether lines 1 and 2 can give the drop file's path, at the edges of each
// rule; "" where they can.
TEST(Config, DropFileLineFaults)
{
    // 78 characters is the longest line accepted and 79 the shortest refused, so the pair pins the
    // limit from both sides.
    const std::string l78 = chars(78), l79 = chars(79);
    const struct {
        const char *what;
        std::string file;
        std::string why;
    } cases[] = {
        {"a good file", "B\r\nDOOR.SYS\r\nP\r\nA\r\n", ""},
        {"two lines, LF, no line end", "B\nDOOR.SYS", ""},
        {"line 1 of 78, line 2 of 78", l78 + "\r\n" + l78 + "\r\n", ""},
        {"a tab and CP437 in line 2", "B\r\nC:\\DOORS\t\x84\r\n", ""},
        {"an ESC colour in line 1", "\x1b[1mB\r\nDOOR.SYS\r\n", ""},
        {"no bytes", "", "the file is empty (0 bytes); line 2 must name the drop file"},
        {"Ctrl-Z alone", "\x1a", "the file is empty (0 bytes); line 2 must name the drop file"},
        {"a NUL in line 1", std::string("B\0B\r\nDOOR.SYS\r\n", 13),
         "line 1 is not text (a NUL byte at column 2)"},
        {"line 1 of 79", l79 + "\r\nDOOR.SYS\r\n",
         "line 1 is longer than 78 characters: its end is read as line 2, the drop file's path"},
        {"one line", "B\r\n", "line 2 (the drop file's path) is missing"},
        {"Ctrl-Z after line 1",
         "B\r\n\x1a"
         "DOOR.SYS\r\n",
         "line 2 (the drop file's path) is missing"},
        {"empty line 2", "B\r\n\r\nP\r\n", "line 2 (the drop file's path) is empty"},
        {"a lone CR in line 2", "B\r\nDOOR\rSYS\r\n",
         "line 2 (the drop file's path) is not text (byte 0Dh at column 5)"},
        {"line 2 of 79", "B\r\n" + l79 + "\r\n",
         "line 2 (the drop file's path) is longer than 78 characters"},
    };
    std::string dir = gt::scratchdir();
    gt::onmachine([&] {
        for (const auto &c : cases) {
            gt::writefile(dir + "/stkr.cfg", c.file);
            EXPECT_EQ(cfgdropfault((dir + "/stkr.cfg").c_str()), c.why.empty() ? 0 : 1) << c.what;
            // Compared for good files as well, which must leave cfgwhy empty. Columns in the
            // reasons count from 1: the CR after DOOR is at column 5.
            EXPECT_EQ(cfgwhy, c.why) << c.what;
        }
    });
}

// The reason of a failed read is the host's, taken at the failure.
TEST(Config, ReadFailureReasons)
{
    std::string dir = gt::scratchdir();
    gt::onmachine([&] {
        EXPECT_EQ(readcfg((dir + "/none.cfg").c_str()), 1);
        EXPECT_STREQ(cfgwhy, "cannot read the configuration: no such file");
        // The directory exists, so finding the name succeeds and the failure comes from using it
        // as a file. Both failures return 1; only cfgwhy tells them apart.
        EXPECT_EQ(readcfg(dir.c_str()), 1);
        EXPECT_STREQ(cfgwhy, "cannot read the configuration: Is a directory");
    });
}

} // namespace
