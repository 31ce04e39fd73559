// The PC as a DOS program sees it: interrupts, ports, BIOS and DOS services.
//
// Everything here runs on the one program thread. Hardware interrupts (the
// timer, the UARTs) are delivered at delivery points: every enable(), every
// port access, every int86() and every wait. A delivery point also lets the
// machine look at its host descriptors, and when the program keeps polling
// without anything changing, it sleeps in poll() until the next event.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Registers, as DOS C compilers declared them -------------------------

struct WORDREGS {
    uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
// A register block. `ptr` stands in for a far pointer (DS:DX) where a
// service takes a buffer (int 21h function 40h).
struct REGS {
    union {
        WORDREGS x;
        BYTEREGS h;
    };
    const void *ptr;
};

// An interrupt handler. Software interrupts pass the caller's registers;
// hardware interrupts pass a scratch block. A hook chains by calling the
// handler it replaced with the same block.
using isr_t = void (*)(REGS *r);

// ---- CPU ------------------------------------------------------------------

void disable();                          // CLI
void enable();                           // STI; a delivery point
bool interrupts_enabled();               // the interrupt flag
isr_t getvect(int vector);               // also int 21h function 35h
void setvect(int vector, isr_t handler); // also int 21h function 25h
// Software interrupt through the vector table; `out` may equal `in`.
void int86(int vector, REGS *in, REGS *out);
// A delivery point that does nothing else: what a polling loop calls when it
// touches nothing of the machine on a pass.
void delivery_point();

// ---- Port I/O -------------------------------------------------------------

uint8_t inportb(unsigned port); // unmapped ports read 0xFF
void outportb(unsigned port, uint8_t value);

// ---- Time -----------------------------------------------------------------

constexpr long PIT_HZ = 1193182;
void delay(unsigned ms);      // waits with interrupts served
uint32_t bios_ticks();        // BIOS tick count since midnight (0040:006C)
uint32_t ticks_since_start(); // timer ticks since the machine started

struct dosdate_t {
    uint16_t year;
    uint8_t month, day, dayofweek; // dayofweek 0 = Sunday
};
struct dostime_t {
    uint8_t hour, minute, second, hsecond;
};
// From the machine's clock (int 21h functions 2Ah and 2Ch give the same).
void dos_getdate(dosdate_t *d);
void dos_gettime(dostime_t *t);

// ---- Files ----------------------------------------------------------------
// Handles 0 to 4 are the standard devices; files get 5 and up. Names are
// looked up as DOS does: the exact name first, then each path component
// without regard to case. Sharing modes hold between processes.

enum : unsigned {
    DOS_RDONLY = 0x00,
    DOS_WRONLY = 0x01,
    DOS_RDWR = 0x02,
    DOS_COMPAT = 0x00, // compatibility mode: treated as deny-none
    DOS_DENYRW = 0x10,
    DOS_DENYWR = 0x20,
    DOS_DENYRD = 0x30,
    DOS_DENYNONE = 0x40,
};
enum : int { // DOS error codes, from dos_error()
    DOSERR_NONE = 0,
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_FILES = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_BAD_HANDLE = 6,
    DOSERR_NO_MORE_FILES = 18,
    DOSERR_SHARING = 32,
    DOSERR_LOCK = 33,
};
enum : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

int dos_open(const char *path, unsigned mode); // handle, or -1
// Opens the file, creating it empty when it is missing (int 21h 6Ch, "open
// or create"); an existing file keeps its bytes. Handle, or -1.
int dos_opencreate(const char *path, unsigned mode);
int dos_read(int handle, void *buf, unsigned n); // bytes read, or -1
// Bytes written (fewer when the disk is full), or -1. A write of nothing
// sets the file's end at the handle's position.
int dos_write(int handle, const void *buf, unsigned n);
long dos_lseek(int handle, long offset, int whence); // new position, or -1
int dos_close(int handle);                           // 0, or -1
int dos_error();                                     // error of the last failed call
// The host's reason for the last failed call, for the sysop ("No space left
// on device", "File too large").
const char *dos_error_text();
// Locks `len` bytes from `offset` (int 21h 5Ch, AL 0) for a handle open for
// writing: exclusive between handles and processes, advisory (reads and
// writes of other handles are not stopped). Bytes another handle holds are
// tried again for up to `retry_ms` of host time (the wait is on another
// process, so the machine's clock does not shorten it), with interrupts
// served; then -1 with DOSERR_LOCK. A handle whose name another process has
// renamed a new file over (while it waited, or while that process still
// holds the old file) moves to the new file and locks that. The lock is an
// advisory byte-range lock of the host, which network file systems carry.
int dos_lock(int handle, long offset, long len, unsigned retry_ms);
int dos_unlock(int handle, long offset, long len); // int 21h 5Ch, AL 1; 0, or -1
// Creates a file of a unique name in the folder `dir` holds (int 21h 5Ah),
// open for reading and writing, and stores its full name in `dir` (of
// `size` bytes). Unlike DOS, the file takes its name in the folder only when
// dos_rename moves it into place: closed before that, or left by a process
// that died, it is gone. Handle, or -1.
int dos_mktemp(char *dir, size_t size);
int dos_commit(int handle); // int 21h 68h: the file's data on the disk; 0, or -1
// Renames `from` to `to` (int 21h 56h). Unlike DOS, an existing `to` is
// replaced at once (only a regular file); symbolic links in `to` are followed,
// so a link stays a link. A file from dos_mktemp takes the mode of the file it
// replaces. The folder is committed too (as far as the host allows). 0, or -1.
int dos_rename(const char *from, const char *to);
// Renames `from` to `to` as DOS does: only when `to` does not exist, so no
// file is ever replaced (int 21h 56h). A file from dos_mktemp is linked in
// whole under `to`. The folder is committed too. 0, or -1.
int dos_rename_new(const char *from, const char *to);
int dos_mkdir(const char *path);  // int 21h 39h; 0, or -1
int dos_delete(const char *path); // int 21h 41h, files only; 0, or -1
// Files of a folder (int 21h 4Eh and 4Fh): the entries of the folder in
// `pattern` whose names match its last component ("JOURNAL/*.ENT", shell
// wildcards, hidden names skipped), in byte order. One search at a time.
struct dos_ffblk {
    char name[256];
};
int dos_findfirst(const char *pattern, dos_ffblk *f); // 0, or -1 (DOSERR_NO_MORE_FILES)
int dos_findnext(dos_ffblk *f);                       // 0, or -1 at the end
// The running program's identity (int 21h 62h): unique among the programs
// running on this host.
unsigned long dos_getpsp();
// The host path a DOS name resolves to (case-blind lookup as above). For a
// name that does not exist yet, the folders are resolved and the last
// component kept as given. Returns 0, or -1 when it does not fit or a folder
// is missing.
int dos_resolve(const char *path, char *out, size_t size);
// The same with symbolic links followed to the file they end at (int 21h 60h).
int dos_truename(const char *path, char *out, size_t size);
// A name's attributes (int 21h 4300h): DOS_ATTR_* bits, or -1 when there is
// nothing by that name.
enum : int { DOS_ATTR_RDONLY = 0x01, DOS_ATTR_DIR = 0x10, DOS_ATTR_DEVICE = 0x40 };
int dos_getattr(const char *path);
// The current folder (int 21h 47h), as a host path. 0, or -1 when it does
// not fit or cannot be found.
int dos_getcwd(char *out, size_t size);

// ---- Environment and programs ---------------------------------------------

// The DOS environment: the host's, with COMSPEC filled in from the host's
// shell when the host has none.
const char *dos_getenv(const char *name);
// Runs a program with the sysop's terminal handed back to it and the console
// taken again afterwards. `args` is one command tail, split at blanks. Returns
// the program's exit code, or -1 when it could not be started.
int dos_spawn(const char *program, const char *args);
// Ends the program with an exit code; unwinds to the platform's main.
[[noreturn]] void dos_exit(int code);

// ---- Lines handed over by the BBS -------------------------------------------

// Puts the caller's line, which the BBS handed over as the open descriptor
// `fd`, on COM port `com` as --comN=fd:FD would, when no option mapped that
// port. Returns 1 when it did, 0 when the port was mapped already (the
// option wins), -1 when the line cannot start (`why` says why).
int com_adopt_descriptor(int com, int fd, char *why, int size);
// 1 when COM port `com` has a line (an option or an adopted descriptor).
int com_port_mapped(int com);
// 1 when someone can use the local screen and keyboard: a console is shown,
// or a script types the keys.
int local_console_present();

// ---- Diagnostics and the sysop's log (--log=PATH) ----------------------------

// Each line of the log is stamped with the host's local time (RFC 3339 with
// the zone's offset) and the process id, names the visit once it has
// started (node=, caller=, line=), and gives its event as key=value fields;
// nothing happens without --log.

// A problem for the sysop, in free text (a file not saved, not written, set
// aside): logged as event=error with the text in message="..." (an
// "error: " in front of it is dropped).
void log_line(const char *text);
// A note of `event` in free text, logged as event=EVENT message="TEXT".
void log_event(const char *event, const char *text);
// A host tool's run (no machine runs it): the log its notes go to ("" for
// none).
void log_open(const char *path);
// A host tool's own line: "STAMP PROGRAM[pid] FIELDS" (key=value fields) to
// the log of log_open, and to standard error as well when `to_stderr`.
void log_tool_line(const char *program, const char *fields, int to_stderr);
// A start-up refusal's diagnostic, one line: to standard error (once the
// console is restored) as "stakora: TEXT", and to the log as an error.
void report_problem(const char *text);
// The visit has started: node `node`, caller `caller`, on a local or remote
// line, with `minutes_left`. Logged as event=start; every later line names
// the visit, and the line that the platform logs when the program ends
// (event=end) gives the exit code, its cause and the time used.
void log_visit_start(const char *node, const char *caller, int local, int minutes_left);
// One more field for every later line of this visit (key=value, quoted as
// needed): who linked the caller in, say.
void log_visit_detail(const char *key, const char *value);
// What exit code `code` means for this visit ("carrier lost"); the end line
// gives it when the program ends with that code.
void log_visit_cause(int code, const char *cause);
// A field of the visit's end line alone (the games' results): the same key
// again replaces its value.
void log_visit_result(const char *key, const char *value);

// The charset a terminal type proves (the table of --charsetN=auto, for a
// front that decides before the door starts): 1 UTF-8, 0 CP437, -1 nothing.
int terminal_type_charset(const char *terminal_type);

// ---- The program ------------------------------------------------------------

// The program's entry, called by the platform's main with the arguments that
// follow the platform's own options.
int dos_main(int argc, char **argv);
// The program's sysop tools that run on the host, without the PC ("stakora
// league sync" from a mailer's hook): main offers them the arguments after
// the platform's options before it builds the machine. The exit code, or -1
// when argv[0] names none. A program without tools need not define it.
int host_tool(int argc, char **argv, const char *log_path);

// ---- BIOS and DOS function numbers used by the door -----------------------

enum : int {
    INT_TIMER = 0x08,
    INT_VIDEO = 0x10,
    INT_KEYBOARD = 0x16,
    INT_DOS = 0x21,
    INT_BREAK = 0x23,
    INT_MULTIPLEX = 0x2F,
};
// Int 2Fh AX=1680h, as multitaskers offered it: the program has nothing to
// do until something happens (a key, a byte, a tick). The machine sleeps
// until the next event instead of watching the program poll; AL comes back 0.
// BX above 1 says that the program's handlers on int 08h do nothing it must
// see before the BX-th tick from now: the machine may sleep until then, and
// the ticks before it reach int 08h one after another when it wakes, before
// anything else happens. Ignored while a handler is on int 1Ch (it has not
// said so).
constexpr uint16_t MPX_RELEASE_SLICE = 0x1680;
enum : uint8_t {
    VIDEO_SET_CURSOR = 0x02, // DH row, DL column (0-based), BH page
    VIDEO_GET_CURSOR = 0x03, // returns DH row, DL column, CX shape
    VIDEO_SCROLL_UP =
        0x06, // AL lines (0 = clear), BH attribute, CH,CL top left, DH,DL bottom right
    VIDEO_READ_CHAR = 0x08,  // returns AL character, AH attribute
    VIDEO_WRITE_CHAR = 0x09, // AL character, BL attribute, CX count; cursor stays
    VIDEO_TELETYPE = 0x0E,   // AL character; acts on CR, LF, BS, BEL
    KBD_READ = 0x00,         // returns AX key word, waiting for one
    KBD_PEEK = 0x01,         // ZF (flags bit 6) clear and AX key word when a key waits
    DOS_CHAR_OUT = 0x02,     // DL character
    DOS_SET_VECTOR = 0x25,
    DOS_GET_DATE = 0x2A,
    DOS_GET_TIME = 0x2C,
    DOS_GET_VECTOR = 0x35,
    DOS_WRITE_HANDLE = 0x40, // BX handle, CX count, ptr buffer; returns AX written, cflag
};
constexpr uint16_t FLAG_ZERO = 0x0040;

// ---- Scan codes of the PC keyboard (the high byte of a BIOS key word) ------

enum : int {
    SCAN_SHIFT_TAB = 0x0F,
    SCAN_ALT_H = 0x23,
    SCAN_ALT_X = 0x2D,
    SCAN_ALT_N = 0x31,
    SCAN_F1 = 0x3B, // F2 to F10 follow: 3Ch to 44h
    SCAN_F3 = 0x3D,
    SCAN_F4 = 0x3E,
    SCAN_F5 = 0x3F,
    SCAN_F7 = 0x41,
    SCAN_F8 = 0x42,
    SCAN_F9 = 0x43,
    SCAN_F10 = 0x44,
    SCAN_HOME = 0x47,
    SCAN_UP = 0x48,
    SCAN_PGUP = 0x49,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_END = 0x4F,
    SCAN_DOWN = 0x50,
    SCAN_PGDN = 0x51,
    SCAN_INS = 0x52,
    SCAN_DEL = 0x53,
};
