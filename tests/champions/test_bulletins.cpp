// The two score bulletins, byte for byte, and how they are written.
// Invariant 4 (the bulletins list the table) and 5 (failures told with the
// true reason).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "champions/internal.h"
#include "platform/files/fault.h"
#include "tests/champions/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using champions::Places;
using champions::Record;

// DOS text mode as the files store it.
std::string dos(const std::string &s)
{
    std::string out;
    for (char c : s) {
        // A '\r' goes in before every '\n', even one that already follows a '\r', so "a\r\n" turns
        // into "a\r\r\n". OneEntry depends on this doubling for the art.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Held with bare '\n', so expected text must pass through dos() before it is compared. It stops
// right after the 79 '=' signs: a record's line brings its own leading '\n', and "\n\n" closes the
// board.
const std::string heading = "\n\n" + std::string(25, ' ') + "Stakora Score Board\n\n" +
                            "     Rank   Score Level Rows Named Addicts       Date Played\n" +
                            std::string(79, '=');

// Only builds the three paths and creates nothing, so a test can clear or redirect one of them
// before the bulletins are written.
Places at(const std::string &dir)
{
    return Places{dir + "/hiscore.dat", dir + "/SCORES.TXT", dir + "/SCORES.ANS"};
}

TEST(Bulletins, EmptyTable)
{
    // Zeroed records are empty slots and get no line: the heading runs straight into the closing
    // "\n\n", while the ANSI form still ends with its cursor move to row 24.
    Record tab[nhisc] = {};
    EXPECT_EQ(champions::plain_bulletin(tab), dos(heading + "\n\n"));
    EXPECT_EQ(champions::ansi_bulletin(tab), dos(champions::screen_art()) + "\x1b[24;1H");
}

TEST(Bulletins, OneEntry)
{
    Record tab[nhisc] = {};
    tab[0] = storetest::entry(12345, "A PLAYER", 42, 5, "04/19/1991");
    const std::string line = "\n        1   12345   5    42  A PLAYER            04/19/1991";
    EXPECT_EQ(champions::plain_bulletin(tab), dos(heading + line + "\n\n"));
    // The first record goes on screen row 7, each field placed by an absolute cursor move and
    // padded to a fixed width: "   12345" fills columns 14 to 21. No '\n' occurs here, so this
    // part needs no dos().
    const std::string seqs = "\x1b[0;15;44m"
                             "\x1b[7;14H   12345"
                             "\x1b[7;26H 5"
                             "\x1b[7;32H   42"
                             "\x1b[7;40HA PLAYER          "
                             "\x1b[7;62H04/19/1991"
                             "\x1b[24;1H";
    EXPECT_EQ(champions::ansi_bulletin(tab), dos(champions::screen_art()) + seqs);
    // The art's own CR LF line ends are stored as CR CR LF.
    EXPECT_NE(champions::ansi_bulletin(tab).find("\r\r\n"), std::string::npos);
}

TEST(Bulletins, WithoutThePlainFileTheAnsiOneHoldsTheArtAlone)
{
    const std::string dir = storetest::scratch();
    Record tab[nhisc] = {};
    // A score is set so that the table is not empty; the exact comparison below then shows that
    // neither the record nor the closing cursor move is written.
    tab[0].score = 10;
    Places p = at(dir);
    p.plain_bulletin.clear(); // empty line 3
    champions::write_bulletins(p, tab, false);
    EXPECT_EQ(storetest::read(dir + "/SCORES.ANS"), dos(champions::screen_art()));
    EXPECT_FALSE(fs::exists(dir + "/SCORES.TXT"));
}

TEST(Bulletins, WithoutTheAnsiFileThePlainOneIsWhole)
{
    const std::string dir = storetest::scratch();
    Record tab[nhisc] = {};
    Places p = at(dir);
    // The folder "missing" is never created, so this write has to fail, and that failure must not
    // cost the plain bulletin.
    p.ansi_bulletin = dir + "/missing/SCORES.ANS";
    testing::internal::CaptureStderr();
    champions::write_bulletins(p, tab, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(storetest::read(dir + "/SCORES.TXT"), dos(heading + "\n\n"));
    EXPECT_NE(err.find("SCORES.ANS not written: its folder does not exist"), std::string::npos)
        << err;
}

// Invariant 4: only what differs from the table is rewritten.
TEST(Bulletins, OnlyStaleBulletinsAreRewritten)
{
    const std::string dir = storetest::scratch();
    Record tab[nhisc] = {};
    tab[0] = storetest::entry(500, "FRESH");
    const Places p = at(dir);
    champions::write_bulletins(p, tab, false);
    struct stat before {};
    // Asserted, because two failed stats would leave both structs zeroed and their inode numbers
    // equal.
    ASSERT_EQ(stat((dir + "/SCORES.TXT").c_str(), &before), 0);
    champions::write_bulletins(p, tab, true);
    struct stat same {};
    ASSERT_EQ(stat((dir + "/SCORES.TXT").c_str(), &same), 0);
    // Equal bytes could not tell an untouched file from one replaced by an identical copy; the
    // inode number can.
    EXPECT_EQ(before.st_ino, same.st_ino);
    storetest::write(dir + "/SCORES.ANS", "stale");
    champions::write_bulletins(p, tab, true);
    EXPECT_EQ(storetest::read(dir + "/SCORES.ANS"), champions::ansi_bulletin(tab));
}

// Invariant 5: what is under a bulletin's name and is no file is told as
// what it is, and left alone.
TEST(Bulletins, WhatIsNoFileIsToldAsWhatItIs)
{
    struct Case {
        const char *what;
        std::string told;
    } const cases[] = {
        {"folder", "Is a directory"},
        {"fifo", "Is a FIFO"},
        {"device", "Is a device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = storetest::scratch();
        Places p = at(dir);
        // Wrapped in std::string because == between a const char * and a literal would compare
        // addresses.
        if (std::string(c.what) == "folder")
            fs::create_directory(p.plain_bulletin);
        else if (std::string(c.what) == "fifo")
            ASSERT_EQ(mkfifo(p.plain_bulletin.c_str(), 0666), 0);
        else
            p.plain_bulletin = "/dev/full";
        Record tab[nhisc] = {};
        testing::internal::CaptureStderr();
        // Nobody reads the FIFO, so a plain blocking open for writing would hang here instead of
        // reporting.
        champions::write_bulletins(p, tab, false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(p.plain_bulletin + " not written: " + c.told), std::string::npos) << err;
        // This path lies outside the scratch folder, and a rename over it, which root could do,
        // would leave a regular file in the device's place.
        if (std::string(c.what) == "device") {
            struct stat st {};
            ASSERT_EQ(stat("/dev/full", &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
    }
}

// A bulletin whose disk is full keeps what it held, and says why.
TEST(Bulletins, FullDiskIsToldAndTheOldFileStays)
{
    const std::string dir = storetest::scratch();
    const Places p = at(dir);
    // Unlike any real bulletin, so a truncated, partial or completed write would show in the
    // comparison below.
    storetest::write(p.plain_bulletin, "old board");
    Record tab[nhisc] = {};
    files::FaultPlan plan;
    plan.error = ENOSPC;
    plan.sticky = true;
    plan.fail_at = 1;
    std::string err;
    {
        testing::internal::CaptureStderr();
        files::fault_plan = &plan;
        champions::write_bulletins(p, tab, false);
        // Cleared before the local plan goes out of scope; otherwise the global pointer would
        // dangle into later tests.
        files::fault_plan = nullptr;
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(storetest::read(p.plain_bulletin), "old board");
    EXPECT_NE(err.find("SCORES.TXT not written: No space left on device"), std::string::npos)
        << err;
}

} // namespace
