/*
 * Keeps one device pointer for each of the 65536 ports, where nullptr means unmapped and sends the
 * access to the optional handler.
 */
#include "platform/devices/portbus.h"

namespace pc {

PortBus::PortBus() : devices_(0x10000, nullptr) {}

void PortBus::map(unsigned first, unsigned count, PortDevice *dev)
{
    for (unsigned p = first; p < first + count && p < 0x10000; ++p)
        devices_[p] = dev;
}

void PortBus::on_unmapped(std::function<void(unsigned port)> handler)
{
    unmapped_ = std::move(handler);
}

void PortBus::reached_unmapped(unsigned port)
{
    if (unmapped_)
        unmapped_(port);
}

} // namespace pc
