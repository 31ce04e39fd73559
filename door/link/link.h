// The BBS link: opening and closing the door, the drop files, the port
// option and the BBS's user file. The visit record they fill is in
// visit.h; the time accounting is in timeacct.h.
#pragma once

#include "door/visit/visit.h"

// Results: every routine here that can fail returns LINK_OK on success and
// LINK_FAILED once it has shown why on the local screen (update_user shows
// nothing).
enum : int { LINK_OK = 0, LINK_FAILED = 1 };

// ---- Door open and close ------------------------------------------------------

// Reads the drop file named by `dropfile` (upper-cased in place), optionally
// the user file, applies a PORT option, starts the serial port, the status
// rows and the time accounting. Returns only when the visit can start;
// every failure shows its message on the local screen and ends the program
// with exit code 1. `usersfile` and `portoption` may be null.
void open_door(char *dropfile, char *usersfile, char *portoption);
// Ends the visit: writes PCBOARD.SYS back, shows the closing message,
// restores the port and every vector, and leaves the exit code in `option`.
// Returns at once when the door was never opened.
void close_door();

// The serial line for COM `com` (install_port), with the transmit waits
// reading keys through line_wait_keys. A port option whose IRQ cannot be
// served is a start-up failure: message, exit code 1.
void open_port(int com);

enum { DOOR_NOT_OPEN = 0, DOOR_OPEN = 1, DOOR_CLOSED = 2 };
extern int door_state; // DOOR_NOT_OPEN until open_door has started the port

// Start-up failure text on the local screen, whatever `display` holds; LF
// is shown as CR LF.
void startup_message(const char *text);

// ---- Drop files -----------------------------------------------------------------

constexpr int PCBSYS_IMAGE_SIZE = 144;
constexpr int LINE_IMAGE_SIZE = 4095;

extern int dropfile_handle;           // the drop file, open for the whole visit; -1 when none
extern const char *dropfile_as_given; // the drop file's path as the application gave it

// The readers are in dropfiles.h.

// ---- Port option ------------------------------------------------------------------

// "PORT:base:irq" in `portoption`, else in `usersfile` (either may be null).
// Fills the port descriptor of serial.h and sets port_option_given. LINK_OK
// when there is no option or it was applied, LINK_FAILED after a usage message.
int parse_port_option(const char *portoption, const char *usersfile);

// ---- User file ------------------------------------------------------------------------

constexpr int USERS_RECORD_SIZE = 400;     // newer layout
constexpr int USERS_RECORD_SIZE_OLD = 256; // older layout (PCB12)

extern unsigned char *users_record_image; // the record as read, kept for the visit
extern int user_changed;                  // 1 once update_user changed the image
extern int users_handle;                  // the user file, open for the visit; -1 when none
extern long users_record_pos;             // byte offset of the caller's record

// Reads record `user_record` of the user file into `u` (and the image).
// LINK_OK, or LINK_FAILED after a failure message.
int read_users_file(const char *path, int size, user_rec *u);
// Copies one field of `user` (by the address of its start) into the record
// image at its file offset and sets user_changed; an address inside `tail`
// copies the 4-byte entry there. LINK_OK; LINK_FAILED and nothing changed for
// any other address, and always with the older layout.
int update_user(const void *field);
// Writes the image back when it changed and the caller is not the sysop,
// then closes the user file. Errors are ignored.
void write_users_file();
