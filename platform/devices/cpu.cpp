#include "platform/devices/cpu.h"

#include "platform/machine/machine_impl.h"

namespace pc {

void iret_handler(REGS *) {}

Cpu::Cpu()
{
    for (isr_t &v : vectors)
        v = iret_handler;
}

void Cpu::software_interrupt(int vector, REGS *r) { vectors[vector & 0xFF](r); }

bool Cpu::take_interrupts(Pic &pic)
{
    bool any = false;
    while (interrupt_flag) {
        const int irq = pic.acknowledge();
        if (irq < 0)
            break;
        any = true;
        REGS scratch{};
        interrupt_flag = false;
        struct Iret { // the flags come back as they were, also on unwinding
            bool &flag;
            ~Iret() { flag = true; }
        } iret{interrupt_flag};
        vectors[(pic.vector_base() + irq) & 0xFF](&scratch);
    }
    return any;
}

} // namespace pc

// ---- pc.h: CPU ------------------------------------------------------------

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
