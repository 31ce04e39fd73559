// The sysop's terminal through ncursesw: the 80 x 25 screen at its top left
// with CP437 glyphs and PC colours, its keys into the BIOS key queue.
#pragma once

#include <memory>
#include <string>

#include "platform/core/parts.h"

namespace pc {

// Takes the terminal on standard input and output (alternate screen, raw
// keys). nullptr with `error` set when there is no usable terminal. It draws
// and passes on keys once the machine has attached the screen and the
// keyboard; the machine services it as an event source.
std::unique_ptr<ConsoleBackend> open_curses_console(std::string &error);

} // namespace pc
