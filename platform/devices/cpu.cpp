/*
 * Dispatches software and hardware interrupts through one table of 256 handlers, which starts out
 * filled with a handler that does nothing.
 */
#include "platform/devices/cpu.h"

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
    // Ends when the 8259 offers nothing: a handler that sent no EOI blocks its own level and lower
    // ones.
    while (interrupt_flag) {
        const int irq = pic.acknowledge();
        if (irq < 0)
            break;
        any = true;
        REGS scratch{};
        interrupt_flag = false;
        ++handlers_running;
        struct Iret { // the flags come back as they were, also on unwinding
            bool &flag;
            int &running;
            ~Iret() { flag = true, --running; }
        } iret{interrupt_flag, handlers_running};
        vectors[(pic.vector_base() + irq) & 0xFF](&scratch);
    }
    return any;
}

} // namespace pc
