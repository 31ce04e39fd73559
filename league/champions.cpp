// This board's champions, as the champions store exports them: hiscore.dat's
// entries in use and the journal's entries that no node has merged yet,
// read under the table's shared lock so that no merge is under way
// meanwhile. An entry both merged and still in the journal is one entry:
// its league id comes from what it holds.
#include <climits>
#include <cstdlib>

#include "champions/store.h"
#include "league/league.h"

namespace league {

// One record as this board's league entry; false (and a log line) when the
// entry cannot stand in the league.
static bool addentry(const hiscrec &h, const Membership &m, const std::string &where,
                     std::vector<Entry> &out)
{
    Entry e;
    e.board = addresstext(m.address);
    e.boardname = m.boardname;
    e.name = h.name;
    while (!e.name.empty() && e.name.back() == ' ')
        e.name.pop_back();
    if (e.name.empty())
        e.name = "?";
    e.score = h.score;
    e.level = h.lvl;
    e.rows = h.rclr;
    e.date = h.date;
    e.id = entryid(e);
    std::string fault = entryfault(e);
    if (!fault.empty()) {
        lognote(where + " left out of the league: " + fault);
        return false;
    }
    for (const Entry &had : out)
        if (had.id == e.id)
            return true;
    out.push_back(e);
    return true;
}

bool readchampions(const std::string &dir, const Membership &m, std::vector<Entry> &out,
                   std::string &error, int waitms)
{
    out.clear();
    const std::string named = joinpath(dir, hiscnm);
    // The file a symbolic link points to, as the game follows it.
    char real[PATH_MAX];
    champions::Places places;
    places.table = ::realpath(named.c_str(), real) ? std::string(real) : named;
    champions::Store store(places);
    std::vector<champions::Store::Exported> records;
    if (!store.entries(records, error, std::chrono::milliseconds(waitms)))
        return false;
    for (const champions::Store::Exported &r : records)
        addentry(r.record, m, r.where, out);
    return true;
}

} // namespace league
