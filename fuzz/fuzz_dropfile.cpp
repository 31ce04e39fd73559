// Drop-file parsers: the first byte picks the format, the rest is the file.
// The parsers read bytes alone, so no machine and no reset are needed.
#include <cstdint>
#include <cstring>

#include "door/link/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const dropfile_kind kinds[5] = {DROP_PCBOARD, DROP_CALLINFO, DROP_GENERIC, DROP_52_LINES,
                                           DROP_DOOR32};
    const dropfile_kind kind = size ? kinds[data[0] % 5] : DROP_PCBOARD;
    const uint8_t *body = size ? data + 1 : data;
    unsigned n = size ? static_cast<unsigned>(size - 1) : 0;
    if (n > LINE_IMAGE_SIZE)
        n = LINE_IMAGE_SIZE;
    if (kind == DROP_PCBOARD && n > PCBSYS_IMAGE_SIZE)
        n = PCBSYS_IMAGE_SIZE;
    // The image as the file part leaves it: the bytes read, zeros after.
    static dropfile_read r;
    r = dropfile_read{};
    std::memcpy(r.image, body, n);
    if (kind == DROP_PCBOARD)
        parse_pcboard_sys(r.image, n, r);
    else
        parse_line_dropfile(r.image, n, kind, r);
    return 0;
}
