// League tables: the top of the union of everything seen, best first, the
// same whatever the order, repetition or lateness of what came in.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/league/league_fixture.h"

namespace {

using leaguetest::entry;

// Scores climb by 10 from the base, so the entries come worst first and the merge has to put them
// in order: 10 entries from 1000 are 1000, 1010 up to 1090.
std::vector<league::Entry> board_entries(const std::string &board, int n, uint32_t base)
{
    std::vector<league::Entry> out;
    for (int i = 0; i < n; i++)
        out.push_back(entry(board, "P" + std::to_string(i), base + 10 * i));
    return out;
}

TEST(LeagueTable, KeepsTheBestOfTheUnionBestFirst)
{
    std::vector<league::Entry> t;
    EXPECT_TRUE(league::mergeentries(t, board_entries("21:1/101", 10, 1000)));
    EXPECT_TRUE(league::mergeentries(t, board_entries("21:1/102", 10, 1005)));
    ASSERT_EQ(t.size(), static_cast<size_t>(league::leaguesize));
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end(), league::ranksbefore));
    // The two boards interleave as 1000, 1005, 1010 up to 1095. Without 1000 to 1020, fifteen are
    // left, starting at 1025.
    EXPECT_EQ(t.front().score, 1095u);
    EXPECT_EQ(t.back().score, 1025u); // the five lowest of twenty are out
}

TEST(LeagueTable, TheSameInAnyOrderAndAnyNumberOfTimes)
{
    // 27 different scores for 15 places: the cut falls at 540 and leaves five entries of each
    // board, so a merge that depended on order would show.
    const auto a = board_entries("21:1/101", 9, 500), b = board_entries("21:1/102", 9, 505),
               c = board_entries("21:1/100", 9, 503);
    std::vector<league::Entry> one, two;
    for (const auto *part : {&a, &b, &c})
        league::mergeentries(one, *part);
    for (const auto *part : {&c, &a, &c, &b, &a})
        league::mergeentries(two, *part);
    EXPECT_EQ(one, two);
    // Some of b's entries, such as 505, were cut off earlier and are not in the table; offering
    // them again must still count as no change.
    EXPECT_FALSE(league::mergeentries(one, b)); // seen already: nothing changes
    EXPECT_FALSE(league::mergeentries(one, {entry("21:1/101", "LOW", 1)}));
}

TEST(LeagueTable, TheSameGameOnTwoBoardsIsTwoEntries)
{
    std::vector<league::Entry> t;
    league::mergeentries(t, {entry("21:1/101", "ALICE", 700)});
    // The entry of 21:1/101 is a repeat and is dropped; the other differs from it only in its
    // board and is kept.
    league::mergeentries(t, {entry("21:1/102", "ALICE", 700), entry("21:1/101", "ALICE", 700)});
    ASSERT_EQ(t.size(), 2u);
}

TEST(LeagueTable, AnEqualScoreRanksTheOlderGameFirst)
{
    std::vector<league::Entry> t;
    // Compared as text, "01/02/2027" would come before "12/31/2026", so the year has to count
    // first.
    league::mergeentries(t, {entry("21:1/101", "NEW", 700, "01/02/2027"),
                             entry("21:1/102", "OLD", 700, "12/31/2026")});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].name, "OLD");
}

} // namespace

namespace {

TEST(LeagueBulletins, ListEachEntryWithItsBoard)
{
    league::Entry e = leaguetest::entry("21:1/101", "A PLAYER", 12345, "04/19/1991");
    e.boardname = "North Node BBS";
    const std::vector<league::Entry> table = {e};
    const std::string plain = league::plainbulletin("Winter", table);
    const std::string row = "    1       12345      5     42  A PLAYER             04/19/1991 \r\n";
    const std::string board = "        North Node BBS (21:1/101)\r\n";
    EXPECT_NE(
        plain.find("\r\n                            Stakora League: Winter\r\n\r\n Rank       "
                   "Score  Level   Rows  Player               Date Played\r\n" +
                   std::string(8, ' ') + "Board\r\n" + std::string(78, '=') + "\r\n" + row + board +
                   "\r\n"),
        std::string::npos)
        << plain;
    EXPECT_EQ(plain.find('\n'), plain.find("\r\n") + 1); // DOS line ends
    const std::string ansi = league::ansibulletin("Winter", table);
    EXPECT_NE(ansi.find("\x1b[0;1;37;44m" + row.substr(0, row.size() - 2)), std::string::npos)
        << ansi;
    EXPECT_NE(ansi.find(std::string(78, '\xC4')), std::string::npos);
    EXPECT_NE(league::showtable("Winter", {}).find("No games yet."), std::string::npos);
}

// Whole board names, and every score a game can reach, in their columns.
TEST(LeagueBulletins, KeepTheirColumnsForTheLongestNamesAndTheHighestScores)
{
    league::Entry e = leaguetest::entry("32767:32767/32767.32767", std::string(19, 'P'), 1);
    e.boardname = std::string(38, 'B') + "Z";
    e.level = 10;
    e.rows = 65535;
    e.score = static_cast<uint32_t>(league::maxscore(10, 65535));
    e.id = league::entryid(e);
    ASSERT_EQ(league::gamefault(e), "");
    const std::string plain = league::plainbulletin("L", {e, e});
    EXPECT_NE(plain.find(e.boardname + " (" + e.board + ")"), std::string::npos) << plain;
    EXPECT_NE(plain.find(std::to_string(e.score) + "     10  65535  " + e.name), std::string::npos)
        << plain;
    for (size_t start = 0, at; (at = plain.find("\r\n", start)) != std::string::npos;
         start = at + 2)
        EXPECT_LE(at - start, 78u) << plain.substr(start, at - start);
    EXPECT_NE(league::ansibulletin("L", {e}).find(e.boardname), std::string::npos);
}

// What no game can give: the level above the highest, rows past the level's
// rise, a score above what the level and rows give; and what it can.
TEST(GameBounds, RefuseWhatNoGameCanGive)
{
    struct Case {
        unsigned level, rows;
        uint32_t score;
        const char *says; // "" when a game can give it
    };
    const uint64_t top = league::maxscore(10, 65535);
    const Case cases[] = {
        {200, 0, 1, "level 200 is above the game's highest, 10"},
        {11, 500, 1, "level 11 is above"},
        {0, 10, 5, "level 0 with 10 rows: the level rises at 10 rows"},
        {4, 50, 100, "level 4 with 50 rows: the level rises at 50 rows"},
        {10, 65535, 4294967295u, "score 4294967295 is more than level 10 and 65535 rows can give"},
        {0, 0, 700, "score 700 is more than level 0 and 0 rows"},
        {10, 65535, static_cast<uint32_t>(top), ""},
        {5, 42, 20000, ""},
        {0, 9, 200, ""},
        {10, 0, 100, ""},
    };
    for (const Case &c : cases) {
        league::Entry e = leaguetest::entry("21:1/101", "P", c.score);
        e.level = c.level;
        e.rows = c.rows;
        const std::string why = league::gamefault(e);
        if (*c.says == 0)
            EXPECT_EQ(why, "") << c.level << "/" << c.rows << "/" << c.score;
        else
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    // The four-row clear of the game's own example: 10 x 5 x (19+20+21+22)
    // + 10 x 3 x 4 = 4220 with four rows at level 10, plus at most its drop.
    EXPECT_GE(league::maxscore(10, 4), 4220u + 220u);
    EXPECT_LT(top, 1000000000u); // nine digits: the score column holds them
}

} // namespace
