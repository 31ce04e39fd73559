// The console key decoder: the input is what the sysop's terminal sends,
// each byte after a pause of (byte & 7) x 10 ms of the previous one's low
// bits, so that Esc waits run out at every place. A sequence never stays
// pending once no more bytes come.
#include <cstdint>
#include <cstdlib>

#include "platform/host/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned keys = 0;
    pc::KeyDecoder dec([&](uint16_t) { keys++; }, [] {});
    uint64_t now = 0;
    uint8_t pause = 0;
    for (size_t i = 0; i < size; i++) {
        now += static_cast<uint64_t>(pause & 7) * 10000u;
        if (dec.deadline() <= now)
            dec.expire(now);
        dec.feed(data[i], now);
        pause = data[i];
    }
    dec.flush();
    if (dec.deadline() != UINT64_MAX)
        std::abort();
    return 0;
}
