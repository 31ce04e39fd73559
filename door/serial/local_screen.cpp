// The local screen and keyboard: BIOS keyboard polling, characters in the
// door's colour, the cursor, and the hooks on 10h, 21h and 23h that keep the
// two status rows out of every scroll.
#include "door/serial/local.h"

#include <cstdint>
#include <cstring>

#include "door/serial/serial.h"
#include "door/visit/visit.h"

volatile unsigned char window_bottom = WINDOW_NORMAL_BOTTOM;
volatile unsigned char local_attr = 0;
int status_drawing = 0;
int scan_code = 0;
int local_ext_key = 0;

static int last_key_char = 0;

// Handlers the hooks replaced; the hooks chain to them.
static isr_t old_video = nullptr;
static isr_t old_dos = nullptr;
static isr_t old_break = nullptr;
static bool hooks_in = false;

constexpr uint8_t BLANK_ATTR = 0x07;
constexpr int SCREEN_LAST_ROW = 24; // 0-based
constexpr int SCREEN_LAST_COL = 79;

// ---- Small BIOS helpers ----------------------------------------------------------

static void video_call(REGS &r) { int86(INT_VIDEO, &r, &r); }

static void teletype(unsigned char c)
{
    REGS r{};
    r.h.ah = VIDEO_TELETYPE;
    r.h.al = c;
    r.h.bh = 0;
    video_call(r);
}

// Cursor of page 0, 0-based, from the handler below the hook.
static void bios_cursor(isr_t handler, int &row, int &col)
{
    REGS r{};
    r.h.ah = VIDEO_GET_CURSOR;
    r.h.bh = 0;
    handler(&r);
    row = r.h.dh;
    col = r.h.dl;
}

// Scrolls rows 0..window_bottom up one line, blank line in attribute 07h,
// straight through the handler below the hook.
static void scroll_window(isr_t handler)
{
    REGS r{};
    r.h.ah = VIDEO_SCROLL_UP;
    r.h.al = 1;
    r.h.bh = BLANK_ATTR;
    r.h.ch = WINDOW_TOP;
    r.h.cl = WINDOW_LEFT;
    r.h.dh = window_bottom;
    r.h.dl = WINDOW_RIGHT;
    handler(&r);
}

static void set_window_bottom(int row)
{
    bool was_enabled = interrupts_enabled();
    disable();
    window_bottom = static_cast<unsigned char>(row);
    if (was_enabled)
        enable();
}

static void read_cursor(int &row, int &col);

// ---- Keyboard ----------------------------------------------------------------------

void reset_idle() { clear_idle_counters(); }

int keystat()
{
    scan_code = 0;
    local_ext_key = 0;
    REGS r{};
    r.h.ah = KBD_PEEK;
    int86(INT_KEYBOARD, &r, &r);
    if (r.x.flags & FLAG_ZERO) {
        last_key_char = 0;
        return 0;
    }
    r = REGS{};
    r.h.ah = KBD_READ;
    int86(INT_KEYBOARD, &r, &r);
    int result;
    if (r.h.al == 0) {
        scan_code = r.x.ax & 0xFF00;
        local_ext_key = 1;
        last_key_char = 13;
        result = 2;
    } else {
        last_key_char = r.h.al;
        result = 1;
    }
    reset_idle();
    return result;
}

int last_key() { return last_key_char; }

// ---- Screen output --------------------------------------------------------------------

int set_attr(int a)
{
    local_attr = static_cast<unsigned char>(a & 0xFF);
    return a;
}

int get_attr() { return local_attr; }

void local_putc(char c)
{
    if (static_cast<int8_t>(c) <= 0x1F) {
        teletype(static_cast<unsigned char>(c));
        return;
    }
    REGS r{};
    r.h.ah = VIDEO_WRITE_CHAR;
    r.h.al = static_cast<unsigned char>(c);
    r.h.bh = 0;
    r.h.bl = local_attr;
    r.x.cx = 1;
    video_call(r);

    int row, col;
    read_cursor(row, col);
    if (col < 80) {
        set_r_c(row, col + 1);
    } else if (status_drawing) {
        set_r_c(25, 1);
    } else {
        teletype('\r');
        teletype('\n');
    }
}

void local_puts(const char *s)
{
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i)
        local_putc(s[i]);
}

void console_puts(const char *s)
{
    for (; *s; ++s) {
        REGS r{};
        r.h.ah = DOS_CHAR_OUT;
        r.h.dl = static_cast<unsigned char>(*s);
        int86(INT_DOS, &r, &r);
    }
}

// ---- Cursor and window ------------------------------------------------------------------

void set_r_c(int row, int col)
{
    // Out-of-range values are held to the screen: a row of 0 must not become
    // 255 in the register.
    if (row < 1)
        row = 1;
    if (row > 25)
        row = 25;
    if (col < 1)
        col = 1;
    if (col > 80)
        col = 80;
    REGS r{};
    r.h.ah = VIDEO_SET_CURSOR;
    r.h.bh = 0;
    r.h.dh = static_cast<uint8_t>(row - 1);
    r.h.dl = static_cast<uint8_t>(col - 1);
    video_call(r);
}

static void read_cursor(int &row, int &col)
{
    REGS r{};
    r.h.ah = VIDEO_GET_CURSOR;
    r.h.bh = 0;
    video_call(r);
    row = r.h.dh + 1;
    col = r.h.dl + 1;
}

int cursor_row()
{
    int row, col;
    read_cursor(row, col);
    return row;
}

int cursor_col()
{
    int row, col;
    read_cursor(row, col);
    return col;
}

void full_window()
{
    set_window_bottom(WINDOW_FULL_BOTTOM);
    set_r_c(23, 1);
}

void status_window()
{
    int row, col;
    read_cursor(row, col);
    if (row >= 24)
        set_r_c(23, col);
    // The window always closes at row 23, wherever the cursor was: a cursor
    // left higher up must not shrink the output window.
    set_window_bottom(WINDOW_NORMAL_BOTTOM);
}

void clear_screen()
{
    full_window();
    set_r_c(1, 1);
    REGS r{};
    r.h.ah = VIDEO_SCROLL_UP;
    r.h.al = 0;
    r.h.bh = BLANK_ATTR;
    r.h.ch = 0;
    r.h.cl = 0;
    r.h.dh = SCREEN_LAST_ROW;
    r.h.dl = SCREEN_LAST_COL;
    video_call(r);
    status_refresh = 1;
}

// ---- Hooks ---------------------------------------------------------------------------------

// Teletype of a line feed at or below the window's bottom row: scroll the
// window instead, the cursor stays. (A character that wraps past the bottom
// row moves the cursor through function 02h, which the hook catches below.)
static void screen_teletype(REGS *r)
{
    if (r->h.al == '\n') {
        int row, col;
        bios_cursor(old_video, row, col);
        if (row >= window_bottom) {
            scroll_window(old_video);
            return;
        }
    }
    old_video(r);
}

void screen_hook(REGS *r)
{
    switch (r->h.ah) {
    case VIDEO_TELETYPE: screen_teletype(r); return;
    case VIDEO_SCROLL_UP:
        if (r->h.dh >= window_bottom)
            r->h.dh = window_bottom;
        break;
    case VIDEO_WRITE_CHAR: local_attr = r->h.bl; break;
    case VIDEO_SET_CURSOR:
        if (r->h.dh > window_bottom) {
            scroll_window(old_video);
            r->h.dh = window_bottom;
        }
        break;
    default: break;
    }
    old_video(r);
}

// Write to handle 1 or 2: byte by byte through character output, so that
// each passes this hook and the console driver.
static void dos_write_console(REGS *r)
{
    const unsigned char *p = static_cast<const unsigned char *>(r->ptr);
    unsigned n = r->x.cx;
    for (unsigned i = 0; i < n && p; ++i) {
        REGS c{};
        c.h.ah = DOS_CHAR_OUT;
        c.h.dl = p[i];
        int86(INT_DOS, &c, &c);
    }
    r->x.ax = static_cast<uint16_t>(n);
    r->x.cflag = 0;
    r->x.flags &= static_cast<uint16_t>(~1u); // carry clear: no error
}

void doscall_hook(REGS *r)
{
    if (r->h.ah == DOS_CHAR_OUT && r->h.dl == '\n') {
        int row, col;
        bios_cursor(old_video, row, col);
        if (row >= window_bottom) {
            scroll_window(old_video);
            return;
        }
    } else if (r->h.ah == DOS_WRITE_HANDLE && (r->x.bx == 1 || r->x.bx == 2)) {
        dos_write_console(r);
        return;
    }
    old_dos(r);
}

void break_hook(REGS *r)
{
    (void)r;
    DUMP_USER = 1;
}

void hooks_install()
{
    if (hooks_in)
        return;
    old_video = getvect(INT_VIDEO);
    setvect(INT_VIDEO, screen_hook);
    old_dos = getvect(INT_DOS);
    setvect(INT_DOS, doscall_hook);
    old_break = getvect(INT_BREAK);
    setvect(INT_BREAK, break_hook);
    hooks_in = true;
}

void hooks_restore()
{
    if (!hooks_in)
        return;
    setvect(INT_VIDEO, old_video);
    setvect(INT_DOS, old_dos);
    setvect(INT_BREAK, old_break);
    hooks_in = false;
}
