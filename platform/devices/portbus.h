// The I/O port space. Each port reaches the device mapped at it; an unmapped
// port reads 0xFF and ignores writes, as an empty ISA slot does, except the
// serial port ranges, where reaching a COM port that was not configured stops
// the program with a message that names the option to set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/parts.h"

namespace pc {

class PortBus {
public:
    PortBus();
    void map(unsigned first, unsigned count, PortDevice *dev);
    uint8_t read(unsigned port);
    void write(unsigned port, uint8_t value);
    PortDevice *device_at(unsigned port) const { return devices_[port & 0xFFFF]; }

private:
    void check_unmapped(unsigned port);
    std::vector<PortDevice *> devices_;
};

// The COM number (1..4) whose UART range holds `port`, or 0.
int com_of_port(unsigned port);

} // namespace pc
