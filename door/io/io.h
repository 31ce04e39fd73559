// Caller I/O: output to the caller and the local mirror, the two keyboards
// merged into one key stream, the line editor, the word scanner and the
// standard prompts and waits.
//
// Keys: an int 1..255, 0 when none is waiting. Every extended key, local or
// sent by the caller as NUL + scan code, arrives as 13 with scan code x 256
// in scan_code; only local ones set local_ext_key and reach the sysop keys
// (sysop_key_hook).
//
// Every waiting routine here reads both keyboards on each pass and returns
// when DUMP_USER is set.
#pragma once

#include "door/serial/local.h"

// ---- Output layer ----------------------------------------------------------------------
// Where each goes (local mirror only while display is 1, except where noted):
//   s_putstd, color/pos_cursor/clear_eol/clear_row/clr_screen with graphics:
//       local through DOS (ANSI rendered), caller through transmit_data
//   s_puts, s_putv, newline, back_space: local through the BIOS, caller
//   s_putsn: local through the BIOS only
//   s_putc: local through the BIOS, caller through transmit_char
//   color without graphics: local through DOS even with display off, caller nothing
//   clr_screen without graphics: "\e[2J" local through DOS even with display
//       off, a form feed to the caller

constexpr int N_COLORS = 18;
extern const char *const ansi_colors[N_COLORS]; // colour code -> ANSI sequence

void s_putstd(const char *text);    // text holding escape sequences
void s_puts(const char *text);      // plain text
void s_putsn(const char *text);     // plain text, local screen only
void s_putc(int c);                 // one byte, the low 8 bits of c
void s_putv(const char *text, ...); // s_puts of each text up to a null pointer
void newline();                     // s_puts("\r\n")
// Colour code 0..17: the ANSI sequence to the caller and the code itself as
// local attribute. Out of range, or without graphics: 7.
void color(int code);
void pos_cursor(int row, int col); // with graphics only; row 1..25, column 1..80
void clr_screen();                 // nothing while DUMP_USER is set
void back_space(int n);            // n times "\b \b"
void clear_eol();                  // "\e[K" with graphics, else nothing
void clear_row(int row);           // pos_cursor(row, 1) and clear_eol, with graphics

// ---- Keys ----------------------------------------------------------------------------------
// Where the last key came from: 0 none, 1 local keyboard, 2 caller.
extern int key_source;
// 1 after a NUL from the caller: its next byte is a scan code.
extern int nul_pending;
// 0: the next get_nextpar starts at the beginning of cmdline; 1: it goes on
// after the last word taken. (cmdline and par are in the visit record.)
extern int par_state;

int inkey();       // a key from either side, local first; 0 when none
int getkey();      // a key from the local keyboard, or 0
int sio_getbyte(); // a key from the caller, or 0

// The sysop's console above this layer, set by open_port (door/link): a
// local extended key offered to the sysop keys (1 when they took it), and
// the status rows redrawn when the supervision timer asks (status_refresh).
// While null, no key is a sysop key and the rows wait.
extern int (*sysop_key_hook)(int scan);
extern void (*status_redraw_hook)();

// ---- Line editor and word scanner ---------------------------------------------------------
void purge_buffer(char *buf, int n); // n bytes of buf set to 0
// Reads a line of up to `size` characters into buf (size + 1 bytes). Ends on
// Enter (not stored, not echoed) or an unhandled extended key, or when
// DUMP_USER is set. Local extended keys go to the sysop keys first.
void input(char *buf, int size);
void get_cmdline(); // input(cmdline, 128), then ASCII upper case
// get_cmdline, then erases the typed text and n more characters on screen.
void get_cmdline_raw(int n);
// Next word of cmdline (blanks and semicolons separate) into par: 1, or 0
// when none is left.
int get_nextpar();
// get_cmdline, again after every local extended key (offered to the sysop keys).
void get_answer();

// ---- Prompts --------------------------------------------------------------------------------
// The answer is always left in cmdline; empty means Enter alone.
void prompt_def(const char *text, const char *hint); // question yellow, hint light green
void get_def(const char *text, const char *hint);
void get_defn(const char *text, const char *hint); // then "(Enter=none)? "
void get_defen(const char *text);                  // hint "(Enter=none)? "
void get_defyn(const char *text, int yes);         // hint "(Enter=yes) " / "(Enter=no) "
// The paging question "More: ". 0 nonstop, 1 go on, 2 stop.
int nomore();

// ---- Waits ------------------------------------------------------------------------------------
void force_enter(); // " Press (Enter) to continue: " until Enter
// The next key (a caller's extended key as 13), or 1 when DUMP_USER is set
// or a local extended key was not a sysop key.
int wait_keypress();
// Reads one key (consumed either way): 1 if it is `key`, else 0. A local
// extended key goes to the sysop keys and gives 0.
int check_keypress(int key);
int check_CR();     // check_keypress(13)
int check_CTRL_K(); // 1 for Ctrl-K read now, else ctrlk_received
