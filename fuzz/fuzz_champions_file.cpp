// The champions file reader: the input is hiscore.dat, read as every node's
// merged view is (which only reads). Every entry must be a terminated name
// and date without control characters, the entries best first, none beyond
// the records read whole; the table then goes through ranking, the screen's
// entry sequences and the record writer.
#include <unistd.h>

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "game/stkr.h"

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

int load_one(int, char **)
{
    const fuzz::Input &in = fuzz::input;
    fuzz::write_scratch("hiscore.dat", in.data, in.size);
    if (chdir(fuzz::scratch_dir().c_str()) != 0)
        std::abort();
    std::memset(hisc, 0xA5, sizeof hisc); // whatever an earlier visit left
    champview(hisc);
    const int whole = static_cast<int>(in.size / hiscrec_size);
    for (int i = 0; i < nhisc; i++) {
        if (!clean(hisc[i].name, sizeof hisc[i].name) || !clean(hisc[i].date, sizeof hisc[i].date))
            std::abort();
        if (i >= whole && hisc[i].score != 0)
            std::abort();
        if (i > 0 && hisc[i].score > hisc[i - 1].score)
            std::abort();
        if (hisc[i].score != 0 && hisc[i].lvl > maxlvl)
            std::abort();
    }
    int marks[nhisc] = {};
    hiscrec e = {};
    e.score = 1000;
    std::strcpy(e.name, "FUZZ");
    rankentry(hisc, marks, &e);
    champentries(hisc, ignore, nullptr);
    const int n = hisccount(hisc);
    if (n < 1 || n > nhisc)
        std::abort();
    unsigned char rec[hiscrec_size];
    for (int i = 0; i < n; i++)
        putrec(&hisc[i], rec);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_on_machine(data, size, load_one);
    return 0;
}
