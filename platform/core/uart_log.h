// One entry of a UART's register access log, which the UART keeps and the
// inspection of platform/machine.h hands to tests.
#pragma once

#include <cstdint>

namespace pc {

struct RegAccess {
    bool write;
    uint8_t reg; // offset 0..7 from the base
    uint8_t value;
    bool dlab;
};

} // namespace pc
