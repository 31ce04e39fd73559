// Drop-file readers: the first byte picks the format, the rest is the file.
#include "fuzz/fuzz_support.h"

namespace {

int read_one(int, char **)
{
    fuzz::fresh_state();
    const fuzz::Input &in = fuzz::input;
    const int kind = in.size ? in.data[0] % 5 : 0;
    const uint8_t *body = in.size ? in.data + 1 : in.data;
    const size_t n = in.size ? in.size - 1 : 0;
    static const char *const names[5] = {"PCBOARD.SYS", "CALLINFO.BBS", "GENERIC.SYS", "DOOR.SYS",
                                         "DOOR32.SYS"};
    std::string path = fuzz::write_scratch(names[kind], body, n);
    if (kind == 0) {
        read_pcboard_sys(path.c_str(), PCBSYS_IMAGE_SIZE);
    } else {
        WILDCAT = kind == 1;
        GENERIC = kind == 2;
        DOOR32 = kind == 4;
        read_line_dropfile(path.c_str());
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_on_machine(data, size, read_one);
    return 0;
}
