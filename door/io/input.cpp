// Input: the local keyboard and the caller merged into one key stream, the
// line editor, the word scanner, the prompts and the waits for a key.
//
// Every loop here reads both keyboards on each pass (keystat calls the BIOS,
// a delivery point) and leaves as soon as DUMP_USER is set.
#include <algorithm>
#include <cstring>

#include "door/io/caller_keys.h"
#include "door/io/io.h"
#include "door/io/timeacct.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"

int (*sysop_key_hook)(int scan) = nullptr;
void (*status_redraw_hook)() = nullptr;

int key_source = 0;
int nul_pending = 0;
int par_state = 0;

static int par_next = 0; // where get_nextpar goes on in cmdline

constexpr int KEY_ENTER = 13;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_CTRL_K = 11;
constexpr int KEY_ESC = 27;
constexpr int CALLER_SCAN_SKIP = 0x0E; // ignored between NUL and the scan code
constexpr int CMDLINE_MAX = 128;

// ---- Keys -----------------------------------------------------------------------------

// Timer ticks until something a wait looks at can change without a key
// or a byte: the supervision timer's next minute or sample, a pending ESC
// standing alone, the clock's minute (time left).
static uint32_t quiet_ticks()
{
    uint32_t n = line_quiet_ticks();
    n = std::min(n, caller_keys_quiet_ticks());
    n = std::min(n, minute_quiet_ticks());
    return std::min<uint32_t>(n, 0xFFFF);
}

// A wait's pass found no key: the machine may sleep until something comes
// or the quiet ticks are over (int 2Fh, 1680h, BX ticks). Not while the
// caller's bytes are still queued.
static void release_time_slice()
{
    if (r_count() != 0)
        return;
    REGS r{};
    r.x.ax = MPX_RELEASE_SLICE;
    r.x.bx = static_cast<uint16_t>(quiet_ticks());
    int86(INT_MULTIPLEX, &r, &r);
}

int inkey()
{
    key_source = 0;
    if (keystat()) {
        key_source = 1;
        return last_key();
    }
    return sio_getbyte();
}

int getkey()
{
    if (!keystat())
        return 0;
    key_source = 1;
    return last_key();
}

int sio_getbyte()
{
    for (;;) {
        if (caller_sequence_pending()) {
            int k = caller_sequence_step();
            if (k != 0)
                key_source = 2;
            if (k >= 0)
                return k;
            continue; // an unknown sequence was swallowed
        }
        if (!caller_byte_waiting())
            return 0;
        key_source = 2;
        int b = caller_byte();
        if (nul_pending == 1) {
            if (b == CALLER_SCAN_SKIP)
                return 0;
            scan_code = b * 256;
            nul_pending = 0;
            return KEY_ENTER;
        }
        if (b == 0) {
            nul_pending = 1;
            return 0;
        }
        if (b != KEY_ESC)
            return b;
        caller_sequence_start();
    }
}

// An extended key offered to the sysop keys; 1 when they took it.
static int offer_sysop_key(int scan) { return sysop_key_hook ? sysop_key_hook(scan) : 0; }

// A local extended key goes to the sysop keys; 1 when they took it.
static int local_sysop_key()
{
    return key_source == 1 && local_ext_key == 1 && offer_sysop_key(scan_code);
}

static void keep_time_and_status()
{
    check_time_left();
    if (status_refresh && status_redraw_hook)
        status_redraw_hook();
}

// ---- Line editor ----------------------------------------------------------------------

void purge_buffer(char *buf, int n)
{
    if (buf && n > 0)
        std::memset(buf, 0, static_cast<size_t>(n));
}

static void echo_char(unsigned char c)
{
    char text[2] = {static_cast<char>(c), 0};
    s_puts(text);
}

void input(char *buf, int size)
{
    par_state = 0;
    purge_buffer(buf, size + 1);
    int count = 0;
    status_refresh = 0;
    while (!DUMP_USER) {
        int k = inkey();
        if (local_sysop_key()) {
            k = 0;
            key_source = 0;
        }
        if (k == KEY_ENTER)
            return;
        keep_time_and_status();
        unsigned char c = static_cast<unsigned char>(k & 0xFF);
        if (k == 0)
            release_time_slice();
        if (c == 0)
            continue;
        if (c == KEY_BACKSPACE) {
            if (count > 0) {
                back_space(1);
                buf[--count] = 0;
            }
            continue;
        }
        if (c < 0x20 || c > 0x7F)
            continue;
        if (count >= size) {
            s_puts("\a");
            continue;
        }
        buf[count++] = static_cast<char>(c);
        echo_char(c);
    }
}

static void upper_ascii(char *s)
{
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z')
            *s = static_cast<char>(*s - 'a' + 'A');
}

void get_cmdline()
{
    input(cmdline, CMDLINE_MAX);
    if (cmdline[0])
        upper_ascii(cmdline);
}

void get_cmdline_raw(int n)
{
    get_cmdline();
    back_space(static_cast<int>(std::strlen(cmdline)) + n);
}

static bool separator(char c) { return c == ' ' || c == ';'; }

int get_nextpar()
{
    if (cmdline[0] == 0)
        return 0;
    int i = par_state == 0 ? 0 : par_next;
    while (i < CMDLINE_MAX && cmdline[i] && separator(cmdline[i]))
        ++i;
    if (i >= CMDLINE_MAX || cmdline[i] == 0) {
        par[0] = 0;
        par_state = 0;
        cmdline[0] = 0;
        return 0;
    }
    int n = 0;
    // par holds at most 127 characters; a longer word is cut there.
    while (i < CMDLINE_MAX && cmdline[i] && !separator(cmdline[i])) {
        if (n < static_cast<int>(sizeof par) - 1)
            par[n++] = cmdline[i];
        ++i;
    }
    par[n] = 0;
    par_next = i;
    par_state = 1;
    cmdline[0] = 1;
    return 1;
}

void get_answer()
{
    get_cmdline();
    while (local_ext_key == 1 && !DUMP_USER) {
        offer_sysop_key(scan_code);
        purge_buffer(cmdline, sizeof cmdline);
        get_cmdline();
    }
}

// ---- Prompts ----------------------------------------------------------------------------

constexpr int COLOR_QUESTION = 14; // yellow
constexpr int COLOR_HINT = 10;     // light green

static const char HINT_NONE[] = "(Enter=none)? ";
static const char HINT_YES[] = "(Enter=yes) ";
static const char HINT_NO[] = "(Enter=no) ";

void prompt_def(const char *text, const char *hint)
{
    int saved = get_attr();
    color(COLOR_QUESTION);
    s_puts(text);
    color(COLOR_HINT);
    s_puts(hint);
    color(saved);
}

void get_def(const char *text, const char *hint)
{
    prompt_def(text, hint);
    get_answer();
}

void get_defn(const char *text, const char *hint)
{
    prompt_def(text, hint);
    s_puts(HINT_NONE);
    get_answer();
}

void get_defen(const char *text)
{
    prompt_def(text, HINT_NONE);
    get_answer();
}

void get_defyn(const char *text, int yes)
{
    prompt_def(text, yes ? HINT_YES : HINT_NO);
    get_answer();
}

// The question and its hint are 44 characters; 17 more are erased with them.
constexpr int MORE_ERASE_EXTRA = 61;

int nomore()
{
    get_def("More: ", " (Enter) or (Y)es, (N)o, (NS)nonstop? ");
    back_space(static_cast<int>(std::strlen(cmdline)) + MORE_ERASE_EXTRA);
    if (cmdline[0] == 'N' && cmdline[1] == 'S')
        return 0;
    if (!get_nextpar())
        return 1;
    if (par[0] == 'N' || ctrlk_received)
        return 2;
    return 1;
}

// ---- Waits ---------------------------------------------------------------------------------

static const char PRESS_ENTER[] = " Press (Enter) to continue: ";

void force_enter()
{
    s_puts(PRESS_ENTER);
    while (!check_CR() && !DUMP_USER) {
    }
    int n = static_cast<int>(sizeof PRESS_ENTER) - 1;
    for (int i = 0; i < n; ++i) {
        if (graphics)
            s_putstd(" \x1b[2D");
        else
            s_puts(" \b\b");
    }
}

int wait_keypress()
{
    status_refresh = 0;
    for (;;) {
        int k = inkey();
        keep_time_and_status();
        if (DUMP_USER)
            return 1;
        if (k == 0) {
            release_time_slice();
            continue;
        }
        if (key_source == 1 && local_ext_key == 1) {
            if (offer_sysop_key(scan_code))
                continue;
            return 1;
        }
        return k;
    }
}

int check_keypress(int key)
{
    int k = inkey();
    if (local_ext_key == 1) {
        offer_sysop_key(scan_code);
        return 0;
    }
    return k != 0 && k == key;
}

int check_CR() { return check_keypress(KEY_ENTER); }

int check_CTRL_K()
{
    if (check_keypress(KEY_CTRL_K))
        return 1;
    return ctrlk_received;
}
