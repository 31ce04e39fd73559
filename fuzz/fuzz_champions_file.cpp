// The champions file reader: the input is hiscore.dat, read as the view the
// caller is shown (no lock, no machine). Every entry must be a terminated
// name and date without control characters, the entries best first, none
// beyond the records read whole; the table then goes through ranking, the
// screen's entry sequences, both bulletins and the record writer.
#include <cstring>

#include "champions/store.h"
#include "fuzz/fuzz_support.h"

namespace {

bool clean(const char *s, size_t size)
{
    const void *end = std::memchr(s, 0, size);
    if (!end)
        return false;
    for (const char *p = s; p < static_cast<const char *>(end); p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

void ignore(const char *, void *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::write_scratch("hiscore.dat", data, size);
    champions::Places places;
    places.table = fuzz::scratch_dir() + "/hiscore.dat";
    champions::Store store(places);
    champions::Record tab[nhisc];
    std::memset(tab, 0xA5, sizeof tab); // whatever an earlier visit left
    store.view(tab);
    const int whole = static_cast<int>(size / hiscrec_size);
    for (int i = 0; i < nhisc; i++) {
        if (!clean(tab[i].name, sizeof tab[i].name) || !clean(tab[i].date, sizeof tab[i].date))
            std::abort();
        if (i >= whole && tab[i].score != 0)
            std::abort();
        if (i > 0 && tab[i].score > tab[i - 1].score)
            std::abort();
        if (tab[i].score != 0 && tab[i].lvl > hiscmaxlvl)
            std::abort();
    }
    int marks[nhisc] = {};
    champions::Record e = {};
    e.score = 1000;
    std::strcpy(e.name, "FUZZ");
    champions::rank_entry(tab, marks, &e);
    champions::screen_entries(tab, ignore, nullptr);
    champions::plain_bulletin(tab);
    champions::ansi_bulletin(tab);
    const std::string bytes = champions::table_bytes(tab);
    const int n = static_cast<int>(bytes.size() / hiscrec_size);
    if (n < 1 || n > nhisc || bytes.size() % hiscrec_size != 0)
        std::abort();
    return 0;
}
