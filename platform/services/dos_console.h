// The DOS services of interrupt 21h that the console side serves, the
// console device behind them, and DOS's own break handler on 23h.
//
//   02h  DL to the console device; AL = DL
//   09h  the '$'-terminated string at ptr to the console device
//   25h  vector AL = the handler at ptr (an isr_t)
//   35h  ptr = the handler of vector AL
//   2Ah  CX year, DH month, DL day, AL day of week (0 = Sunday)
//   2Ch  CH hour, CL minute, DH second, DL hundredths
//   40h  CX bytes at ptr to handle BX: 1 and 2 reach the console device one
//        byte at a time, others dos_write; AX bytes written, or carry set
//        and AX the DOS error
//   4Ch  ends the program with exit code AL
// Other functions return AL = 0. A pending local break raises int 23h first.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class AnsiDriver;
class KeyboardState;

// Exit code of a program ended by the local break key while nobody hooks
// interrupt 23h: the code of a start that failed.
constexpr int BREAK_EXIT_CODE = 1;

// Int 21h with `console` as the console device; a break pending on
// `keyboard` is raised first.
void dos_interrupt(AnsiDriver &console, KeyboardState &keyboard, REGS *r);
void dos_break_interrupt(REGS *r); // int 23h: ends the program with BREAK_EXIT_CODE

// Handlers travel in REGS::ptr for functions 25h and 35h.
inline const void *isr_to_ptr(isr_t h) { return reinterpret_cast<const void *>(h); }
inline isr_t ptr_to_isr(const void *p) { return reinterpret_cast<isr_t>(const_cast<void *>(p)); }

} // namespace pc
