// The league bulletins, for the BBS to show like the champions bulletins: a
// plain score board and its coloured ANSI copy, each entry with its board.
// DOS text files: lines end in CR LF.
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
    return fmt("%5s%9s%6s%6s  %-19s %-19s%11s", "Rank", "Score", "Level", "Rows", "Player", "Board",
               "Date Played");
}

// Place i + 1 of the table, 78 columns.
static std::string row(int i, const Entry &e)
{
    return fmt("%5i%9lu%6u%6u  %-19.19s %-19.19s%11s", i + 1, static_cast<unsigned long>(e.score),
               e.level, e.rows, e.name.c_str(), e.boardname.c_str(), e.date.c_str());
}

// The plain table, each line ended by `eol`.
static std::string plain(const std::string &league, const std::vector<Entry> &table,
                         const std::string &eol)
{
    std::string t = eol + title(league) + eol + eol + heads() + eol + std::string(78, '=') + eol;
    for (size_t i = 0; i < table.size(); i++)
        t += row(static_cast<int>(i), table[i]) + eol;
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
    t += "\x1b[1;33;44m" + std::string(78, '\xC4') + eol;
    for (size_t i = 0; i < table.size(); i++)
        t += "\x1b[0;1;37;44m" + fmt("%-78s", row(static_cast<int>(i), table[i]).c_str()) + eol;
    if (table.empty())
        t += "\x1b[0;1;37;44m" + fmt("%-78s", "     No games yet.") + eol;
    return t + "\x1b[0m\r\n";
}

} // namespace league
