// The caller's UTF-8 read as CP437: any bytes, and every byte the door sends
// as UTF-8 comes back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pc::Utf8Reader in;
    for (size_t i = 0; i < size; i++) {
        int b = in.feed(data[i]);
        if (b < -1 || b > 255)
            std::abort();
    }
    for (size_t i = 0; i < size; i++) {
        std::string out;
        pc::cp437_out_utf8(data[i], out);
        pc::Utf8Reader back;
        int got = -1;
        for (char c : out)
            got = back.feed(static_cast<uint8_t>(c));
        if (got != data[i])
            std::abort();
    }
    return 0;
}
