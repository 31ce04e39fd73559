// The champions journal's readers: an entry file (<id>.ent) and `applied`.
// The first byte chooses which; the rest is the file. An entry read is a
// record a game could have made; an `applied` read writes back to exactly
// its bytes; both then go through a merge's view of a table.
#include <cstring>
#include <string>

#include "champions/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        champions::Applied a;
        if (!champions::decode_applied(bytes, a))
            return 0;
        if (champions::encode_applied(a) != bytes || a.table.size() > champions::lock_span ||
            a.ids.size() > champions::applied_ids_max)
            std::abort();
        for (const std::string &id : a.ids)
            if (id.empty() || id.size() > champions::id_size_max || id.find('\0') != id.npos)
                std::abort();
        champions::Record tab[nhisc];
        std::string why;
        champions::check_table(reinterpret_cast<const unsigned char *>(a.table.data()),
                               static_cast<int>(a.table.size()), tab, why);
        return 0;
    }
    champions::Record e;
    if (!champions::decode_entry(bytes, e))
        return 0;
    if (e.score == 0 || e.lvl > hiscmaxlvl || !std::memchr(e.name, 0, sizeof e.name) ||
        !std::memchr(e.date, 0, sizeof e.date))
        std::abort();
    champions::Record back;
    if (!champions::decode_entry(champions::encode_entry(e), back) ||
        std::memcmp(&back, &e, sizeof e) != 0)
        std::abort();
    champions::Record tab[nhisc] = {};
    if (champions::rank_entry(tab, nullptr, &e) != 0)
        std::abort();
    return 0;
}
