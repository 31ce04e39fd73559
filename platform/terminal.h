// The PC's console side: video memory and the video BIOS (int 10h), the
// keyboard BIOS (int 16h) with the host key decoder, the DOS services of
// int 21h with the ANSI console driver, the break interrupt 23h, and the
// console backends that show the screen on the sysop's terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace pc {

// Installs the default handlers for 10h, 16h, 21h and 23h and clears the
// screen state (blank cells with attribute 07h, cursor home, key queue empty).
void bios_install();

const Cell *video_cells();     // SCREEN_ROWS x SCREEN_COLS, row-major
int video_cursor_row();        // 0-based
int video_cursor_col();

void keyboard_push_word(uint16_t key);              // into the BIOS key queue
void keyboard_push_host(const std::string &bytes);  // through the decoder

// kind: curses | none | memory. nullptr with `error` set for an unknown kind
// or a terminal that cannot be used.
std::unique_ptr<ConsoleBackend> make_console(const std::string &kind, std::string &error);

} // namespace pc
