// The league's packet reader: the input is a packet file from the mailer's
// inbound. A packet it takes must be sound throughout, and must come back
// the same through the writer.
#include <cstdlib>
#include <string>

#include "league/league.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    league::Packet p;
    if (!league::decodepacket(bytes, p).empty())
        return 0;
    if (p.entries.size() > static_cast<size_t>(league::leaguesize))
        std::abort();
    for (const league::Entry &e : p.entries)
        if (!league::entryfault(e).empty())
            std::abort();
    league::Packet again;
    if (!league::decodepacket(league::encodepacket(p), again).empty() ||
        again.entries != p.entries || again.league != p.league || again.serial != p.serial ||
        !(again.from == p.from))
        std::abort();
    std::vector<league::Entry> table;
    league::mergeentries(table, p.entries);
    if (league::mergeentries(table, p.entries)) // the same again changes nothing
        std::abort();
    return 0;
}
