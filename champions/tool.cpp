// "stakora champions list|remove|reset": the sysop's tool for the table,
// through the store (its lock and journal: a node ending a game meanwhile
// loses nothing). `reset` starts a new season and keeps the old table
// beside hiscore.dat under the dates of its games. The bulletins follow at
// once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "champions/internal.h"

namespace champions {

namespace {

constexpr auto tool_wait = std::chrono::milliseconds(5000); // the lock, at most
// Handed to files::read_file as the bound for stkr.cfg, of which only the first four lines are
// used.
constexpr size_t config_limit = 4096;

const char usage_text[] =
    "Usage: stakora champions [--dir=FOLDER] COMMAND\n"
    "The champions table of the door in FOLDER (default: the current folder),\n"
    "through its lock and journal: nodes playing meanwhile lose nothing, and\n"
    "both score bulletins (stkr.cfg lines 3 and 4) follow at once.\n"
    "\n"
    "Commands:\n"
    "  list          the table as the callers see it, entries not merged yet\n"
    "                included\n"
    "  remove RANK   takes the entry at RANK (1-15) out of the table\n"
    "  reset         starts a new season: the old table is kept beside\n"
    "                hiscore.dat as hiscore.dat.season-FIRST-LAST (the dates of\n"
    "                its first and last games), the table starts empty\n"
    "\n"
    "A monthly season from cron, in the door's folder:\n"
    "  0 0 1 * *  cd /bbs/doors/stakora && stakora champions reset\n"
    "\n"
    "Exit status: 0 done, 1 failed or the table damaged (told on standard error,\n"
    "and in the log with stakora --log=PATH), 2 bad usage.\n";

// A bulletin's name from stkr.cfg, as a host path in `dir`.
std::string bulletin_path(const std::string &dir, std::string line)
{
    // The caller splits at the line feed alone, so a config with DOS line ends still carries a
    // carriage return here; left in, it would become part of the file name.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    // An empty line gives an empty path. Without this test it would turn into the folder itself,
    // and line[0] below needs at least one character.
    if (line.empty())
        return "";
    for (char &c : line)
        if (c == '\\')
            c = '/';
    // With dir ".", a line "bull\top.ans" gives "./bull/top.ans", while "\bbs\top.ans" starts with
    // a slash once converted and is used without dir.
    return line[0] == '/' ? line : dir + "/" + line;
}

// Builds the paths the Store works with. When stkr.cfg cannot be read, the table path is still set
// and both bulletin paths stay as Places initialises them.
Places places_in(const std::string &dir)
{
    Places p;
    p.table = dir + "/" + hiscnm;
    std::string cfg;
    if (files::read_file(dir + "/stkr.cfg", cfg, config_limit)) {
        // All four start empty, so a config with fewer lines leads to empty bulletin paths.
        std::string lines[4];
        size_t at = 0;
        for (int i = 0; i < 4 && at <= cfg.size(); i++) {
            const size_t end = cfg.find('\n', at);
            lines[i] = cfg.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // The last line may lack its line feed: it has been taken whole by now, and going on
            // from npos would give a wrong start.
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        p.plain_bulletin = bulletin_path(dir, lines[2]);
        p.ansi_bulletin = bulletin_path(dir, lines[3]);
    }
    return p;
}

void print_table(const Record *tab)
{
    std::printf("Rank    Score  Level  Rows  Name                 Date\n");
    // The first record with score 0 ends the table. Entries must therefore stay packed from rank
    // 1, which remove_rank preserves by closing the gap.
    for (int i = 0; i < nhisc && tab[i].score; i++)
        std::printf("%4d %8lu  %5d %5u  %-19s  %s\n", i + 1,
                    static_cast<unsigned long>(tab[i].score), tab[i].lvl,
                    static_cast<unsigned>(tab[i].rclr), tab[i].name, tab[i].date);
    if (!tab[0].score)
        std::printf("(no champions yet)\n");
}

// "MM/DD/YYYY" as YYYYMMDD, or "" when it is no date.
std::string sortable(const char *date)
{
    // The length is tested first so that the fixed positions read here and below lie inside the
    // text.
    if (std::strlen(date) != 10 || date[2] != '/' || date[5] != '/')
        return "";
    // "03/09/2024" becomes "20240309": with the year first, plain string comparison in season_name
    // orders by date.
    return std::string(date + 6, 4) + std::string(date, 2) + std::string(date + 3, 2);
}

// The season's name: the dates of its first and last games.
std::string season_name(const std::string &table, const Record *tab)
{
    std::string first, last;
    // No date order is assumed, so every entry is looked at. Games of 03/28/2024 and 03/02/2024
    // give the ending ".season-20240302-20240328".
    for (int i = 0; i < nhisc && tab[i].score; i++) {
        const std::string d = sortable(tab[i].date);
        if (d.empty())
            continue;
        if (first.empty() || d < first)
            first = d;
        if (last.empty() || d > last)
            last = d;
    }
    // No entry had a usable date: the first eight characters of the current stamp serve as both
    // ends.
    if (first.empty())
        first = last = stamp_now().substr(0, 8);
    return table + ".season-" + first + "-" + last;
}

// Turns a store outcome into the exit status. Only the locked case gets its message here; any
// other outcome but saved returns 1 silently.
int finished(Outcome o)
{
    if (o == Outcome::locked)
        std::fprintf(stderr, "stakora: the champions table stays locked by a node saving it; "
                             "try again\n");
    return o == Outcome::saved ? 0 : 1;
}

int remove_rank(Store &store, const char *arg)
{
    char *end = nullptr;
    const long rank = std::strtol(arg, &end, 10);
    // *end refuses trailing text such as "3x". An empty argument parses as 0 and a huge one is
    // clamped by strtol, so the range test refuses both.
    if (!end || *end || rank < 1 || rank > nhisc) {
        std::fprintf(stderr, "stakora champions remove: RANK is 1 to %d, not \"%s\"\n", nhisc, arg);
        return 2;
    }
    // Its zero score doubles as a flag: it stays 0 unless the callback really took an entry out.
    Record gone{};
    const Outcome o = store.change(tool_wait, [&](Record *tab, const std::string &) {
        if (!tab[rank - 1].score)
            return false;
        gone = tab[rank - 1];
        // Closes the gap: for rank 3 of 15, indexes 3 to 14 move to 2 to 13. Index 14 must then be
        // cleared, or a full table would show its last entry twice.
        for (int i = static_cast<int>(rank) - 1; i < nhisc - 1; i++)
            tab[i] = tab[i + 1];
        tab[nhisc - 1] = Record{};
        return true;
    });
    // A saved outcome alone does not prove a removal, since the callback may have declined; gone
    // tells the two apart.
    if (o == Outcome::saved && !gone.score) {
        std::fprintf(stderr, "stakora champions remove: there is no entry at rank %ld\n", rank);
        return 1;
    }
    if (o == Outcome::saved)
        std::printf("Removed rank %ld: %s, %lu, %s\n", rank, gone.name,
                    static_cast<unsigned long>(gone.score), gone.date);
    return finished(o);
}

int reset_season(Store &store)
{
    std::string kept, failure;
    const Outcome o = store.change(tool_wait, [&](Record *tab, const std::string &) {
        if (!tab[0].score)
            return false; // an empty table: no season to keep
        const std::string base = season_name(store.places().table, tab);
        // The bytes are taken and written out before the loop below clears the records they come
        // from.
        const std::string bytes = table_bytes(tab);
        for (int n = 0; n < 100; n++) {
            kept = base + (n ? "-" + std::to_string(n) : std::string());
            files::Status s = files::write_new_file(kept, bytes, 0666);
            if (s)
                break;
            // A taken name leads to the next suffix, "-1" after the bare name. Any other error
            // returns before the records are cleared.
            if (s.error != EEXIST) {
                failure = kept + ": " + s.reason();
                return false;
            }
        }
        for (int i = 0; i < nhisc; i++)
            tab[i] = Record{};
        return true;
    });
    // Tested before the outcome, because kept already holds the name that failed and would
    // otherwise be reported as written.
    if (!failure.empty()) {
        std::fprintf(stderr,
                     "stakora champions reset: the old table cannot be kept (%s); "
                     "the table is left as it is\n",
                     failure.c_str());
        return 1;
    }
    // kept is still empty only when the callback found no first entry and returned at once.
    if (o == Outcome::saved && kept.empty())
        std::printf("The table is empty: a new season needs nothing kept\n");
    else if (o == Outcome::saved)
        std::printf("New season: the old table is kept as %s\n", kept.c_str());
    return finished(o);
}

} // namespace

int champions_main(int argc, char **argv, const char *)
{
    std::string dir = ".";
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; at++) {
        // "--dir=" with nothing after it fails this test and ends as an unknown option with status
        // 2.
        if (std::strncmp(argv[at], "--dir=", 6) == 0 && argv[at][6]) {
            dir = argv[at] + 6;
        } else if (std::strcmp(argv[at], "--help") == 0) {
            std::fputs(usage_text, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "stakora champions: unknown option %s\n%s", argv[at], usage_text);
            return 2;
        }
    }
    const std::string command = at < argc ? argv[at] : "";
    Store store(places_in(dir));
    // Each command demands its exact argument count; "list extra" matches none of them and falls
    // through to the usage text.
    if (command == "list" && at + 1 == argc) {
        Record tab[nhisc];
        store.view(tab);
        print_table(tab);
        // The rows are printed first, so a damaged table still lists what could be read; the
        // warning goes to standard error and the status is 1.
        if (!store.damaged())
            return 0;
        std::fprintf(stderr,
                     "stakora champions: %s is damaged: the list holds its whole records; "
                     "the next save keeps the file aside whole\n",
                     store.places().table.c_str());
        return 1;
    }
    if (command == "remove" && at + 2 == argc)
        return remove_rank(store, argv[at + 1]);
    if (command == "reset" && at + 1 == argc)
        return reset_season(store);
    // No command, or "help", is a request for the text: standard output and status 0. Anything
    // else is bad usage: standard error and status 2.
    std::fputs(usage_text, command.empty() || command == "help" ? stdout : stderr);
    return command.empty() || command == "help" ? 0 : 2;
}

} // namespace champions
