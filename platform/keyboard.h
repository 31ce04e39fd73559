// The keyboard BIOS: the key queue and interrupt 16h, and the local break.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

// Ctrl-Break's key word: pushed, it raises the break instead of waiting.
constexpr uint16_t CTRL_BREAK_WORD = 0x0000;

// Empty queue, no break pending.
void keyboard_reset();
// The int 16h handler bios_install() puts on the vector.
void keyboard_interrupt(REGS *r);
// The local break key was pressed: interrupt 23h is raised at the next
// keyboard or DOS call, where DOS would notice it.
void keyboard_raise_break();
// Raises interrupt 23h when a break is pending. Called by the keyboard and
// DOS services on entry.
void keyboard_check_break();
// Key words waiting in the queue.
int keyboard_waiting();

} // namespace pc
