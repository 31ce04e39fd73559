// The sysop's files the league reads: league.cfg (first byte even) and the
// mailer's binkd.cfg (odd). A membership it takes must hold together: a
// top hub with members, no board twice, regions of its own members only.
#include <cstdlib>
#include <string>

#include "league/league.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] & 1) {
        league::BinkdConfig c;
        std::vector<std::string> notes;
        league::parsebinkd(bytes, c, notes);
        for (const league::Address &a : c.addresses)
            c.outboundfor(a.zone);
        return 0;
    }
    league::Membership m;
    std::string error;
    if (!league::parsemembership("/door", "league.cfg", bytes, m, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (m.istop != (m.hub == m.address) || (m.istop && m.members.empty()) || m.ismember(m.address))
        std::abort();
    for (const league::Member &x : m.members)
        for (const league::Address &b : x.region)
            if (b == m.address || m.ismember(b))
                std::abort();
    m.destinations();
    m.senders();
    return 0;
}
