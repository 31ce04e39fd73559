// The league bulletins, for the BBS to show like the champions bulletins: a
// plain score board and its coloured ANSI copy, each entry with its board.
// DOS text files: lines end in CR LF. Each entry takes two lines: its
// numbers, player and date, then its board's whole name and address; the
// score column holds ten digits, more than any game can reach.
#include <cstdarg>
#include <cstdio>

#include "league/league.h"

namespace league {

static std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char *f, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

static std::string title(const std::string &league)
{
    const std::string t = "Stakora League: " + league;
    return std::string(t.size() < 78 ? (78 - t.size()) / 2 : 0, ' ') + t;
}

static std::string heads()
{
    return fmt("%5s%12s%7s%7s  %-19s  %-11s", "Rank", "Score", "Level", "Rows", "Player",
               "Date Played");
}

static std::string boardhead() { return fmt("%8s%s", "", "Board"); }

// Place i + 1 of the table, at most 78 columns.
static std::string row(int i, const Entry &e)
{
    return fmt("%5i%12lu%7u%7u  %-19.19s  %-11s", i + 1, static_cast<unsigned long>(e.score),
               e.level, e.rows, e.name.c_str(), e.date.c_str());
}

// The line under the row: the board's name (39 characters at most) and address.
static std::string boardrow(const Entry &e)
{
    return fmt("%8s%-.39s (%.23s)", "", e.boardname.c_str(), e.board.c_str());
}

// The plain table, each line ended by `eol`.
static std::string plain(const std::string &league, const std::vector<Entry> &table,
                         const std::string &eol)
{
    std::string t = eol + title(league) + eol + eol + heads() + eol + boardhead() + eol +
                    std::string(78, '=') + eol;
    for (size_t i = 0; i < table.size(); i++)
        t += row(static_cast<int>(i), table[i]) + eol + boardrow(table[i]) + eol;
    if (table.empty())
        t += "     No games yet." + eol;
    return t + eol;
}

std::string plainbulletin(const std::string &league, const std::vector<Entry> &table)
{
    return plain(league, table, "\r\n");
}

std::string showtable(const std::string &league, const std::vector<Entry> &table)
{
    return plain(league, table, "\n");
}

std::string ansibulletin(const std::string &league, const std::vector<Entry> &table)
{
    const std::string eol = "\x1b[40m\r\n";
    std::string t = "\x1b[0;40m\x1b[2J\r\n\x1b[1;32m" + title(league) + eol + "\r\n";
    t += "\x1b[1;33;44m" + fmt("%-78s", heads().c_str()) + eol;
    t += "\x1b[1;33;44m" + fmt("%-78s", boardhead().c_str()) + eol;
    t += "\x1b[1;33;44m" + std::string(78, '\xC4') + eol;
    for (size_t i = 0; i < table.size(); i++) {
        t += "\x1b[0;1;37;44m" + fmt("%-78s", row(static_cast<int>(i), table[i]).c_str()) + eol;
        t += "\x1b[0;36;44m" + fmt("%-78s", boardrow(table[i]).c_str()) + eol;
    }
    if (table.empty())
        t += "\x1b[0;1;37;44m" + fmt("%-78s", "     No games yet.") + eol;
    return t + "\x1b[0m\r\n";
}

} // namespace league
