// The stkr.cfg reader: the input is the file. Each of the four values must
// end inside its field.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "game/stkr.h"

namespace {

int read_one(int, char **)
{
    const std::string path = fuzz::write_scratch("stkr.cfg", fuzz::input.data, fuzz::input.size);
    char *const targets[4] = {bbsname, callinfo, bullbbsn, bullscrn};
    const size_t sizes[4] = {sizeof bbsname, sizeof callinfo, sizeof bullbbsn, sizeof bullscrn};
    for (int i = 0; i < 4; i++)
        std::memset(targets[i], 'z', sizes[i]); // no terminator to fall back on
    // The file is there: only one larger than a configuration can be is refused.
    if (readcfg(path.c_str()) != 0 && (fuzz::input.size <= 4096 || !cfgwhy[0]))
        std::abort();
    for (int i = 0; i < 4; i++)
        if (!std::memchr(targets[i], 0, sizes[i]))
            std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_on_machine(data, size, read_one);
    return 0;
}
