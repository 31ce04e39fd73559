// The PC's console side as the machine and the tests reach it: the screen
// (also after the machine is gone), the keys pushed into the BIOS key queue,
// the console device's colour, and the choice of console backend. The BIOS
// handlers themselves are in platform/machine/bios.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/parts.h"
#include "platform/machine.h"
#include "platform/machine/bios.h"

namespace pc {

const Cell *video_cells(); // SCREEN_ROWS x SCREEN_COLS, row-major
int video_cursor_row();    // 0-based
int video_cursor_col();
unsigned video_bells(); // how often the teletype rang the bell since the reset
// Keeps the running machine's screen for the inspection after it has ended
// (video_cells and the cursor then show it). The teardown calls it last.
void video_keep_last_screen();

// Into the BIOS key queue (15 wait at most; more are lost). 0000h, Ctrl-Break,
// and the byte 03h through the decoder (Ctrl-C) are the local break: no key,
// but interrupt 23h at the next keyboard or DOS call.
void keyboard_push_word(uint16_t key);
// Host terminal bytes through the key decoder; an Esc at the end of the
// bytes is the Esc key.
void keyboard_push_host(const std::string &bytes);

// The attribute the console device (DOS's ANSI driver) writes characters in.
uint8_t console_device_attribute();

// nullptr with `error` set for a terminal that cannot be used. The machine attaches the screen and
// the keyboard to it, services it as an event source and calls shutdown() on every way out; the
// curses console also gives the terminal back when destroyed. A program ended by the break while
// nobody hooks 23h exits with code 1, as a failed start does.
std::unique_ptr<ConsoleBackend> make_console(ConsoleKind kind, std::string &error);

} // namespace pc
