/*
 * One-shot CRC-32 from zlib's crc32_z, whose size_t length takes large buffers whole.
 */
#include "platform/files/crc32.h"

#include <zlib.h>

namespace files {

uint32_t crc32_of(const void *p, size_t n)
{
    return static_cast<uint32_t>(::crc32_z(0L, static_cast<const Bytef *>(p), n));
}

} // namespace files
