// The BIOS and DOS handlers on the vector table, each bound to the running
// machine's state: the services in platform/services/ get that state handed
// to them and never look for the machine.
#pragma once

#include "platform/devices/cpu.h"

namespace pc {

// The board's vectors: the timer tick on 08h, acknowledge-and-return on the
// other IRQ vectors 09h-0Fh, the multiplex 2Fh. The machine's constructor.
void install_board_vectors(Cpu &cpu);

// Installs the default handlers for 10h, 16h, 21h and 23h and clears the
// screen state (blank cells with attribute 07h, cursor home, key queue empty).
void bios_install();

} // namespace pc
