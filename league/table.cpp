// League tables: entries of many boards, ranked, merged as the top of a union.
#include <algorithm>
#include <cstdio>

#include "champions/store.h"
#include "league/league.h"

namespace league {

// The board's name is not part of the id, so renaming a board leaves its ids valid. Numbers go in
// as decimal text, which makes the id the same on any machine.
std::string entryid(const Entry &e)
{
    // FNV-1a, 64 bits, over the fields with a separator between them.
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](const std::string &s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        // textfault refuses control characters in names, so 0x1F cannot occur there: "ab" then "c"
        // hashes other bytes than "a" then "bc".
        h ^= 0x1F;
        h *= 1099511628211ULL;
    };
    mix(e.board);
    mix(e.name);
    mix(std::to_string(e.score));
    mix(std::to_string(e.level));
    mix(std::to_string(e.rows));
    mix(e.date);
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// MM/DD/YYYY as YYYYMMDD, so dates compare as numbers.
static std::string sortdate(const std::string &d)
{
    // 03/09/2025 becomes 20250309; text of another length is returned as it is.
    return d.size() == 10 ? d.substr(6, 4) + d.substr(0, 2) + d.substr(3, 2) : d;
}

// Higher score first, then the earlier date. Id and board settle the remaining ties, so boards
// holding the same entries rank them alike whatever order they arrived in.
bool ranksbefore(const Entry &a, const Entry &b)
{
    if (a.score != b.score)
        return a.score > b.score;
    const std::string da = sortdate(a.date), db = sortdate(b.date);
    if (da != db)
        return da < db;
    if (a.id != b.id)
        return a.id < b.id;
    return a.board < b.board;
}

bool mergeentries(std::vector<Entry> &table, const std::vector<Entry> &more)
{
    std::vector<Entry> all = table;
    for (const Entry &e : more) {
        // Searches `all`, not `table`, so a duplicate within `more` is caught too. The entry
        // already held is kept.
        bool known = std::any_of(all.begin(), all.end(), [&e](const Entry &x) {
            return x.board == e.board && x.id == e.id;
        });
        if (!known)
            all.push_back(e);
    }
    std::sort(all.begin(), all.end(), ranksbefore);
    if (all.size() > static_cast<size_t>(leaguesize))
        all.resize(leaguesize);
    // A new entry that ranked below the cut is gone again by now, so this reports no change.
    if (all == table)
        return false;
    table = std::move(all);
    return true;
}

std::string textfault(const char *what, const std::string &s, size_t maxlen)
{
    if (s.empty())
        return std::string(what) + " is empty";
    if (s.size() > maxlen)
        return std::string(what) + " is longer than " + std::to_string(maxlen) + " characters";
    // Unsigned, so that CP437 bytes from 0x80 up pass; as signed chars they would be negative and
    // fail the test.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return std::string(what) + " holds a control character";
    return "";
}

// The game's scoring: every item is (level) x (a factor) + hgt + bns, where
// the starting height hgt is at most 10 and the bonus bns at most 1, and the
// level of an item is never above the level the game ends at:
//   a drop:                 lvl x (22 - pivot row), at most lvl x 22 + 11,
//                           once per piece;
//   each cleared row:       lvl x 5 x y, y at most 22: lvl x 110 + 11;
//   2 to 4 rows by a piece: lvl x 3 x n (n at most 5, the rows it tests):
//                           lvl x 15 + 11, at most once per two rows.
// A piece adds 4 cells, a cleared row takes 10 away, and the field holds
// 23 x 10 cells, so a game with `rows` cleared planted at most
// (10 x rows + 230) / 4 pieces (2 more for the last ones that end it). The
// rows counter is 16 bits; a visit's time ends a game long before it wraps.
constexpr unsigned rowsperlevel = 10; // the level rises every ten rows
constexpr uint64_t mostperitem = 11;  // hgt (0 to 10) + bns (0 or 1)

uint64_t maxscore(unsigned level, unsigned rows)
{
    const uint64_t l = level, r = rows, k = mostperitem;
    const uint64_t pieces = (10 * r + 230) / 4 + 2;
    return r * (l * 110 + k) + (r / 2) * (l * 15 + k) + pieces * (l * 22 + k);
}

std::string gamefault(const Entry &e)
{
    const unsigned highest = static_cast<unsigned>(hiscmaxlvl);
    if (e.level > highest)
        return "level " + std::to_string(e.level) + " is above the game's highest, " +
               std::to_string(highest);
    // The level rises at (level + 1) x 10 rows until the highest.
    const unsigned rise = (e.level + 1) * rowsperlevel;
    if (e.level < highest && e.rows >= rise)
        return "level " + std::to_string(e.level) + " with " + std::to_string(e.rows) +
               " rows: the level rises at " + std::to_string(rise) + " rows";
    const uint64_t most = maxscore(e.level, e.rows);
    if (e.score > most)
        return "score " + std::to_string(e.score) + " is more than level " +
               std::to_string(e.level) + " and " + std::to_string(e.rows) +
               " rows can give (at most " + std::to_string(most) + ")";
    return "";
}

static bool isdate(const std::string &d)
{
    if (d.size() != 10 || d[2] != '/' || d[5] != '/')
        return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (d[i] < '0' || d[i] > '9')
            return false;
    // stoi cannot throw here, the characters being checked as digits above.
    int month = std::stoi(d.substr(0, 2)), day = std::stoi(d.substr(3, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string entryfault(const Entry &e)
{
    Address a;
    // Printing the parsed address back must give the same text. Boards are compared as strings
    // elsewhere, so one address may have only one spelling.
    if (!parseaddress(e.board, a) || addresstext(a) != e.board)
        return "board address \"" + e.board + "\" is not an FTN address";
    std::string f = textfault("board name", e.boardname, boardmax);
    if (f.empty())
        f = textfault("player name", e.name, namemax);
    if (!f.empty())
        return f;
    if (e.score == 0)
        return "score is 0";
    // The state file's parser sets no such limits itself and relies on this test.
    if (e.level > 255 || e.rows > 65535)
        return "level or rows out of range";
    if (!isdate(e.date))
        return "date \"" + e.date + "\" is not MM/DD/YYYY";
    if (e.id != entryid(e))
        return "entry id does not match the entry";
    return "";
}

} // namespace league
