#include "platform/devices/portbus.h"

#include <cstdio>

#include "platform/machine/machine_impl.h"

namespace pc {

namespace {

constexpr unsigned kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

} // namespace

int com_of_port(unsigned port)
{
    for (int i = 0; i < 4; ++i)
        if (port >= kComBase[i] && port < kComBase[i] + 8)
            return i + 1;
    return 0;
}

PortBus::PortBus() : devices_(0x10000, nullptr) {}

void PortBus::map(unsigned first, unsigned count, PortDevice *dev)
{
    for (unsigned p = first; p < first + count && p < 0x10000; ++p)
        devices_[p] = dev;
}

void PortBus::check_unmapped(unsigned port)
{
    const int com = com_of_port(port);
    if (com == 0)
        return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "COM%d (port %03Xh) is not mapped: start with --com%d=listen:%s:2323 "
                  "or another line (see --help)",
                  com, kComBase[com - 1], com, DEFAULT_HOST);
    stop_program(text);
}

uint8_t PortBus::read(unsigned port)
{
    PortDevice *dev = devices_[port & 0xFFFF];
    if (!dev) {
        check_unmapped(port);
        return 0xFF;
    }
    return dev->port_read(port & 0xFFFF);
}

void PortBus::write(unsigned port, uint8_t value)
{
    PortDevice *dev = devices_[port & 0xFFFF];
    if (!dev) {
        check_unmapped(port);
        return;
    }
    dev->port_write(port & 0xFFFF, value);
}

} // namespace pc

// ---- pc.h: ports ----------------------------------------------------------

uint8_t inportb(unsigned port)
{
    pc::Machine &m = pc::machine();
    m.delivery_point();
    return m.bus.read(port);
}

void outportb(unsigned port, uint8_t value)
{
    pc::Machine &m = pc::machine();
    m.delivery_point();
    m.bus.write(port, value);
}
