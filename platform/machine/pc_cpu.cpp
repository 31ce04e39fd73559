// The CPU and port calls of pc.h on the running machine: the interrupt flag,
// the vector table, software interrupts and port I/O. Enabling interrupts,
// int86 and each port access are delivery points.
#include "platform/machine/machine_impl.h"
#include "platform/pc.h"

using pc::machine;

void disable() { machine().cpu.interrupt_flag = false; }

void enable()
{
    machine().cpu.interrupt_flag = true;
    machine().delivery_point();
}

bool interrupts_enabled() { return machine().cpu.interrupt_flag; }

isr_t getvect(int vector) { return machine().cpu.vectors[vector & 0xFF]; }

void setvect(int vector, isr_t handler)
{
    machine().cpu.vectors[vector & 0xFF] = handler ? handler : pc::iret_handler;
}

void int86(int vector, REGS *in, REGS *out)
{
    if (out != in)
        *out = *in;
    pc::Machine &m = machine();
    m.delivery_point();
    m.cpu.software_interrupt(vector, out);
}

void delivery_point() { machine().delivery_point(); }

namespace {

// A port access whose delivery point has work: out of line.
[[gnu::noinline]] uint8_t read_after_point(pc::Machine &m, unsigned port)
{
    m.delivery_point();
    return m.bus.read(port);
}

[[gnu::noinline]] void write_after_point(pc::Machine &m, unsigned port, uint8_t value)
{
    m.delivery_point();
    m.bus.write(port, value);
}

} // namespace

uint8_t inportb(unsigned port)
{
    pc::Machine &m = pc::machine();
    if (!m.quiet_point()) [[unlikely]]
        return read_after_point(m, port);
    return m.bus.read(port);
}

void outportb(unsigned port, uint8_t value)
{
    pc::Machine &m = pc::machine();
    if (!m.quiet_point()) [[unlikely]]
        return write_after_point(m, port, value);
    m.bus.write(port, value);
}
