// The two score bulletins, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "game/stkr.h"
#include "tests/game/game_fixture.h"

namespace {

namespace fs = std::filesystem;

// DOS text mode as the files store it.
std::string dos(const std::string &s)
{
    // Puts a CR before each LF and leaves existing CRs alone, so "a\r\n" becomes "a\r\r\n".
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Ends in the rule of 79 signs without a line end, because an entry's line brings its own leading
// "\n". With no entries, the closing "\n\n" follows the rule directly.
const std::string heading = "\n\n" + std::string(25, ' ') + "Stakora Score Board\n\n" +
                            "     Rank   Score Level Rows Named Addicts       Date Played\n" +
                            std::string(79, '=');

void setbulls(const std::string &dir)
{
    std::snprintf(bullbbsn, sizeof bullbbsn, "%s/SCORES.TXT", dir.c_str());
    std::snprintf(bullscrn, sizeof bullscrn, "%s/SCORES.ANS", dir.c_str());
}

TEST(Bulletins, EmptyTable)
{
    std::string dir = gt::scratchdir();
    std::memset(hisc, 0, sizeof hisc);
    setbulls(dir);
    gt::onmachine([] { writebulls(hisc); });
    EXPECT_EQ(gt::readfile(dir + "/SCORES.TXT"), dos(heading + "\n\n"));
    EXPECT_EQ(gt::readfile(dir + "/SCORES.ANS"), dos(champart()) + "\x1b[24;1H");
}

TEST(Bulletins, OneEntry)
{
    std::string dir = gt::scratchdir();
    std::memset(hisc, 0, sizeof hisc);
    // Only slot 0 is filled. The other slots keep score 0, which ends the list, so a single line
    // is expected.
    hisc[0].score = 12345;
    hisc[0].lvl = 5;
    hisc[0].rclr = 42;
    std::strcpy(hisc[0].name, "A PLAYER");
    std::strcpy(hisc[0].date, "04/19/1991");
    setbulls(dir);
    gt::onmachine([] { writebulls(hisc); });
    const std::string line = "\n        1   12345   5    42  A PLAYER            04/19/1991";
    EXPECT_EQ(gt::readfile(dir + "/SCORES.TXT"), dos(heading + line + "\n\n"));
    // The entry of rank 1 goes on screen row 7, each field placed by its own cursor move. The name
    // is padded to 18 characters. The cursor is parked on row 24 at the end.
    const std::string seqs = "\x1b[0;15;44m"
                             "\x1b[7;14H   12345"
                             "\x1b[7;26H 5"
                             "\x1b[7;32H   42"
                             "\x1b[7;40HA PLAYER          "
                             "\x1b[7;62H04/19/1991"
                             "\x1b[24;1H";
    EXPECT_EQ(gt::readfile(dir + "/SCORES.ANS"), dos(champart()) + seqs);
    // The art's own CR LF line ends are stored as CR CR LF.
    EXPECT_NE(gt::readfile(dir + "/SCORES.ANS").find("\r\r\n"), std::string::npos);
}

TEST(Bulletins, WithoutThePlainFileTheAnsiOneHoldsTheArtAlone)
{
    std::string dir = gt::scratchdir();
    std::memset(hisc, 0, sizeof hisc);
    hisc[0].score = 10;
    setbulls(dir);
    // Slot 0 holds a score, yet neither its fields nor the final move to row 24 may appear in the
    // ANSI file. An empty table would not show that difference for the fields.
    bullbbsn[0] = 0; // empty line 3
    gt::onmachine([] { writebulls(hisc); });
    EXPECT_EQ(gt::readfile(dir + "/SCORES.ANS"), dos(champart()));
    EXPECT_FALSE(fs::exists(dir + "/SCORES.TXT"));
}

TEST(Bulletins, WithoutTheAnsiFileThePlainOneIsWhole)
{
    std::string dir = gt::scratchdir();
    std::memset(hisc, 0, sizeof hisc);
    setbulls(dir);
    // The folder "missing" is not created, so this file cannot be opened. The plain bulletin must
    // come out complete regardless.
    std::snprintf(bullscrn, sizeof bullscrn, "%s/missing/SCORES.ANS", dir.c_str());
    gt::onmachine([] { writebulls(hisc); });
    EXPECT_EQ(gt::readfile(dir + "/SCORES.TXT"), dos(heading + "\n\n"));
}

} // namespace
