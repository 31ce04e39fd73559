// The CPU as the program sees it: the interrupt flag and the vector table.
// Software interrupts go through the table; hardware interrupts are taken
// from the 8259 at delivery points while the flag is set.
#pragma once

#include "platform/devices/pic.h"
#include "platform/pc.h"

namespace pc {

class Cpu {
public:
    Cpu();
    bool interrupt_flag = false;
    int handlers_running = 0; // hardware interrupt handlers entered and not left
    isr_t vectors[256];

    // Calls the handler of `vector` with `r`.
    void software_interrupt(int vector, REGS *r);
    // Takes and runs every hardware interrupt the 8259 offers while the flag
    // is set, each with the flag cleared as the CPU does, restoring it on
    // return. Returns true when at least one ran.
    bool take_interrupts(Pic &pic);
};

// Handler of a vector nobody set: returns at once.
void iret_handler(REGS *r);

} // namespace pc
