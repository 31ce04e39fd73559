// The sysop's own screen and keyboard, through the video and keyboard BIOS
// and DOS.
//
// The local screen is 80 x 25. Rows 1 to 23 (1-based) mirror the caller's
// output; rows 24 and 25 belong to the sysop status lines. The video and DOS
// hooks keep every scroll inside the output window, whoever draws: the door,
// DOS, the ANSI console driver or a program run from the shell. The break
// hook turns Ctrl-C / Ctrl-Break into DUMP_USER instead of ending the program.
//
// Installation: install_port() saves and replaces the timer vector itself,
// then calls hooks_install() (video 10h, DOS 21h, break 23h, in that order);
// restore_port() puts the timer vector back with interrupts disabled, then
// calls hooks_restore(). Both are done also on a local visit.
#pragma once

#include "platform/pc.h"

// ---- Output window (0-based rows and columns) -------------------------------
constexpr int WINDOW_TOP = 0;
constexpr int WINDOW_LEFT = 0;
constexpr int WINDOW_RIGHT = 79;
constexpr int WINDOW_NORMAL_BOTTOM = 22; // rows 1-23: the status rows kept free
constexpr int WINDOW_FULL_BOTTOM = 24;   // the whole screen open
// Bottom row of the output window: 22, or 24 while the whole screen is open
// (status lines being drawn, the sysop's shell, after clear_screen). The main
// path changes it only with interrupts disabled.
extern volatile unsigned char window_bottom;

// ---- Local state ------------------------------------------------------------
// Attribute for characters the door writes locally; also follows every
// write-character-and-attribute call that passes the video BIOS. Doubles as
// the colour code last chosen with color(). 0 at start, 7 once the door opens.
extern volatile unsigned char local_attr;
// Set while the status rows are drawn: a row filled to column 80 then wraps
// to row 25 column 1 instead of scrolling.
extern int status_drawing;
// Scan code x 256 of the last extended key (low byte 0); 0 after an ordinary
// key. Cleared by every keystat(); set by sio_getbyte for the caller's keys.
extern int scan_code;
// 1 when the last local key read by keystat() was an extended key.
extern int local_ext_key;

// ---- Keyboard ------------------------------------------------------------------
// Polls the BIOS keyboard, never waits. 0: no key; 1: an ordinary key (see
// last_key()); 2: an extended key: last_key() is 13, scan_code holds the key
// word, local_ext_key is 1. Every key read resets the idle counters.
int keystat();
int last_key();    // character stored by the last keystat(), 0 when none
void reset_idle(); // clears the supervision timer's idle counters

// ---- Screen output ---------------------------------------------------------------
// Bytes 20h-7Fh are written at the cursor in local_attr and the cursor moves
// right (past column 80: CR LF, or row 25 column 1 while status_drawing).
// Every other byte goes through the BIOS teletype: control characters act,
// and bytes 80h-FFh keep the colour already in their cell.
void local_putc(char c);
void local_puts(const char *s);
// Each byte through DOS character output, so the ANSI console driver sees
// escape sequences.
void console_puts(const char *s);
int set_attr(int a); // local_attr = low byte of a; returns a
int get_attr();      // local_attr

// ---- Cursor and window --------------------------------------------------------------
void set_r_c(int row, int col); // 1-based row 1..25, column 1..80
int cursor_row();               // 1-based
int cursor_col();               // 1-based
// Clears all 25 rows to blanks in attribute 07h, cursor to row 1 column 1,
// leaves the whole screen open and asks for the status lines to be redrawn.
void clear_screen();
void full_window(); // open rows 24 and 25; cursor to row 23 column 1
// Close the window above the status rows again: a cursor on row 24 or 25
// moves to row 23 in its column; window_bottom is 22 again.
void status_window();

// ---- Interrupt hooks ------------------------------------------------------------------
void screen_hook(REGS *r);  // interrupt 10h
void doscall_hook(REGS *r); // interrupt 21h
void break_hook(REGS *r);   // interrupt 23h: DUMP_USER = 1, the program goes on
// Saves and replaces vectors 10h, 21h and 23h, in this order.
void hooks_install();
// Puts vectors 10h, 21h and 23h back as saved. Does nothing unless installed.
void hooks_restore();
