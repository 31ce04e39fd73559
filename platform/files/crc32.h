// CRC-32 (the polynomial of zlib, PNG and Ethernet) from zlib: the checks of
// the journal's entries and the league's packets. Pure computation; any
// layer that needs a check may include this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files {

uint32_t crc32_of(const void *p, size_t n);

} // namespace files
