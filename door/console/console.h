// The sysop console: the two status rows at the foot of the local screen
// (caller status, help lines, com port status), the sysop's function keys
// with chat and the DOS shell, and the port status view.
//
// The caller never sees any of it: the rows are drawn with the local screen
// routines, which keep all other output above row 24.
#pragma once

#include "platform/pc.h"

// ---- Status rows ------------------------------------------------------------
// View drawn by draw_status: 1 caller status, 2 help lines, 3 com port
// status, 5 sysop-next mark only, 6 blank. Any other value is drawn as 1 and
// stored as 1. Initially 1.
extern int status_mode;
enum : int {
    STATUS_CALLER = 1,
    STATUS_HELP = 2,
    STATUS_PORT = 3,
    STATUS_MARK = 5,
    STATUS_BLANK = 6,
};
// The pending sysop-next request: 0 N (the sysop takes the board next),
// 1 X (the board exits to DOS after the caller), 2 none (show the mark
// stored at drop-file image offset 8). Initially 2.
extern int next_choice;
enum : int { NEXT_N = 0, NEXT_X = 1, NEXT_NONE = 2 };
constexpr int IMAGE_NEXT_MARK = 8; // drop-file image offset of the mark
// The caller-status rows as last built (row 24 from column 1, row 25).
extern char status_line1[81];
extern char status_line2[81];

constexpr unsigned char STATUS_ATTR = 0x70; // black on light grey
constexpr unsigned char NODE_ATTR = 0x0B;   // light cyan on black
constexpr unsigned char BLINK_ATTR = 0xF0;  // blinking black on light grey

// Draws the view selected by status_mode. Leaves status_drawing set; each
// caller clears it. Cursor and attribute are put back as found.
void draw_status();
// Unless a view is being drawn or display is off: back to view 1 and draw
// it. Always clears status_refresh.
void refresh_status();
// Blanks both rows (status_mode kept), empties the line buffers, clears
// status_refresh and status_drawing. Nothing while display is off or a view
// is being drawn.
void clear_status();
// Alt-H: blank the rows and draw the next view (1, 2, 3, 1 ...).
void status_help();
// Alt-N (0) and Alt-X (1): set next_choice and show the mark.
void next_key(int choice);
// The sysop-next mark at row 24 column 74 (stored mark when next_choice is
// 2, else the toggled N or X, kept in the drop-file image). Nothing unless
// display is 1 and a PCBOARD.SYS image is held.
void show_next_mark();

// ---- Com port status view ----------------------------------------------------
// View 3, drawn from draw_status after the node field in colour 70h:
// speeds, error correction, UART type, CTS/DCD/DSR/DTR, FLOW and TQUEUE FULL.
// On a local visit no port is sampled and the four line digits show "-".
void port_status();

// ---- Sysop keys ------------------------------------------------------------------
// Scan words of the keys (scan code x 256).
enum : int {
    KEY_F3 = SCAN_F3 << 8,
    KEY_F4 = SCAN_F4 << 8,
    KEY_F5 = SCAN_F5 << 8,
    KEY_F7 = SCAN_F7 << 8,
    KEY_F8 = SCAN_F8 << 8,
    KEY_F9 = SCAN_F9 << 8,
    KEY_F10 = SCAN_F10 << 8,
    KEY_ALT_H = SCAN_ALT_H << 8,
    KEY_ALT_X = SCAN_ALT_X << 8,
    KEY_ALT_N = SCAN_ALT_N << 8,
};
// Drop-file image offsets of the console flags ("-1" on, " 0" off).
enum : int {
    IMAGE_DISPLAY = 0,
    IMAGE_PRINTER = 2,
    IMAGE_PAGEBELL = 4,
    IMAGE_CALLALARM = 6,
};

// Handles one local extended key given as scan code x 256. 1 when it was a
// sysop key and has been handled (the caller drops the key), 0 when not.
// F5 (shell) and F10 (chat) run to their end inside this call.
int sysop_key(int scan);
int sysop_scan(); // sysop_key(scan_code), result ignored; 0
// Runs `command` through the command interpreter (the system-command call),
// with the shell's preparation and restoration around it and no messages to
// the caller. Returns the call's result (-1 when it could not be started,
// or the line is longer than 252 characters and was not run).
int dos_shell(const char *command);
// F10: caller bytes and local keys echoed to both sides until the local ESC
// or DUMP_USER.
void chat_loop();
// Before a shell: timer suspended, whole screen open. Returns the local
// attribute to give back to shell_leave; looks up COMSPEC into shell_program.
int shell_enter();
// After a shell: attribute back, timer resumed, FIFO re-armed, status rows
// redrawn.
void shell_leave(int attr);
// Writes "-1" (value 0) or " 0" (otherwise) at offset `offset` of a
// PCBOARD.SYS image (a line-format image, raw file text, is left alone);
// returns the new value, 1 or 0.
int toggle_pcb_flag(int value, int offset);
void screen_toggle(); // F9: local mirror off / on
// The program named by COMSPEC at the last shell_enter (empty when unset
// or too long to hold).
extern char shell_program[256];
