// The league's state file, league.dat, as a damaged or hand-edited one can
// be: a state it takes must come back the same through the writer, and its
// table must be entries the league can hold.
#include <cstdlib>
#include <string>

#include "league/league.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    league::State s;
    if (!league::parsestate(bytes, s).empty())
        return 0;
    for (const league::Entry &e : s.table)
        if (!league::entryfault(e).empty())
            std::abort();
    league::State again;
    if (!league::parsestate(league::statetext(s), again).empty() || again.table != s.table ||
        again.serial != s.serial || again.epoch != s.epoch || again.seen.size() != s.seen.size())
        std::abort();
    for (const league::Entry &e : s.table)
        league::gamefault(e);
    return 0;
}
