// Video memory of the 80 x 25 colour text mode and the video BIOS on
// interrupt 10h.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

// Blank cells (space, attribute 07h), cursor home, no bells rung.
void video_reset();
// The int 10h handler bios_install() puts on the vector.
void video_interrupt(REGS *r);
// The console told about every change of cells or cursor (nullptr: none).
void video_set_console(ConsoleBackend *console);
// How often the teletype rang the bell since the reset.
unsigned video_bells();

} // namespace pc
