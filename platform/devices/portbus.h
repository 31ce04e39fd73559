// The I/O port space. Each port reaches the device mapped at it; an unmapped
// port reads 0xFF and ignores writes, as an empty ISA slot does, and is
// reported to the handler the machine set (which stops the program when the
// port belongs to a COM port that was not configured).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/parts.h"

namespace pc {

class PortBus {
public:
    PortBus();
    void map(unsigned first, unsigned count, PortDevice *dev);
    uint8_t read(unsigned port)
    {
        PortDevice *dev = devices_[port & 0xFFFF];
        if (!dev) {
            reached_unmapped(port & 0xFFFF);
            return 0xFF;
        }
        return dev->port_read(port & 0xFFFF);
    }
    void write(unsigned port, uint8_t value)
    {
        PortDevice *dev = devices_[port & 0xFFFF];
        if (!dev) {
            reached_unmapped(port & 0xFFFF);
            return;
        }
        dev->port_write(port & 0xFFFF, value);
    }
    PortDevice *device_at(unsigned port) const { return devices_[port & 0xFFFF]; }
    // Called with the port on every access to an unmapped one, before the
    // access completes (the handler may throw to end the program).
    void on_unmapped(std::function<void(unsigned port)> handler);

private:
    void reached_unmapped(unsigned port);
    std::vector<PortDevice *> devices_;
    std::function<void(unsigned port)> unmapped_;
};

} // namespace pc
