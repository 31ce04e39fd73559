// The caller's UTF-8 read as CP437: any bytes, and every byte the door sends
// as UTF-8 comes back as itself. The intensity filter on any bytes: a second
// pass changes nothing, and bytes without an ESC pass as they came.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/charset.h"
#include "platform/host/sgr_intensity.h"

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
    const auto filtered = [](const std::string &in) {
        pc::IntensityFilter f;
        std::string out;
        for (char c : in)
            f.feed(static_cast<uint8_t>(c), out);
        f.flush(out);
        return out;
    };
    const std::string once = filtered(std::string(reinterpret_cast<const char *>(data), size));
    const bool has_esc = std::memchr(data, 0x1B, size) != nullptr;
    if (filtered(once) != once || (!has_esc && once.size() != size))
        std::abort();
    return 0;
}
