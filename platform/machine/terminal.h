// The PC's console side: video memory and the video BIOS (int 10h), the
// keyboard BIOS (int 16h) with the host key decoder, the DOS services of
// int 21h with the ANSI console driver, the break interrupt 23h, and the
// console backends that show the screen on the sysop's terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/parts.h"
#include "platform/machine.h"

namespace pc {

// Installs the default handlers for 10h, 16h, 21h and 23h and clears the
// screen state (blank cells with attribute 07h, cursor home, key queue empty).
void bios_install();

const Cell *video_cells(); // SCREEN_ROWS x SCREEN_COLS, row-major
int video_cursor_row();    // 0-based
int video_cursor_col();

// Into the BIOS key queue (15 wait at most; more are lost). 0000h, Ctrl-Break,
// and the byte 03h through the decoder (Ctrl-C) are the local break: no key,
// but interrupt 23h at the next keyboard or DOS call.
void keyboard_push_word(uint16_t key);
// Host terminal bytes through the key decoder; an Esc at the end of the
// bytes is the Esc key.
void keyboard_push_host(const std::string &bytes);

// nullptr with `error` set for a terminal that cannot be used. The machine services the console as
// an event source and calls shutdown() on every way out; the curses console also gives the terminal
// back when destroyed. A program ended by the break while nobody hooks 23h exits with code 1, as a
// failed start does.
std::unique_ptr<ConsoleBackend> make_console(ConsoleKind kind, std::string &error);

} // namespace pc
