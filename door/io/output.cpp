// The output layer: every text goes to the caller and, while display is 1,
// to the local mirror, either through DOS (escape sequences rendered by the
// console driver) or through the BIOS (plain characters in local_attr).
#include <cstdarg>

#include "door/io/io.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"

// The index follows PC attribute numbering, not ANSI order: code 4 is red (ANSI 31), code 1 blue
// (ANSI 34), and 8 to 15 add bold.
const char *const ansi_colors[N_COLORS] = {
    "\x1b[0m",       "\x1b[34;40;40m", "\x1b[0;32;40m", "\x1b[0;36;40m", "\x1b[0;31;40m",
    "\x1b[0;35;40m", "\x1b[0;33;40m",  "\x1b[0;37;40m", "\x1b[1;30;40m", "\x1b[1;34;40m",
    "\x1b[1;32;40m", "\x1b[1;36;40m",  "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m",
    "\x1b[1;37;40m", "\x1b[0;30;47m",  "\x1b[0;31;47m",
};

constexpr int DEFAULT_COLOR = 7;

static bool mirrored() { return display == 1; }

void s_putstd(const char *text)
{
    if (mirrored())
        console_puts(text);
    transmit_data(text);
}

void s_puts(const char *text)
{
    if (mirrored())
        local_puts(text);
    transmit_data(text);
}

void s_putsn(const char *text)
{
    if (mirrored())
        local_puts(text);
}

void s_putc(int c)
{
    char b = static_cast<char>(c & 0xFF);
    if (mirrored())
        local_putc(b);
    transmit_char(b);
}

// The list must end in a real null pointer, since va_arg reads each argument as a pointer; a null
// first text sends nothing.
void s_putv(const char *text, ...)
{
    va_list ap;
    va_start(ap, text);
    for (const char *t = text; t != nullptr; t = va_arg(ap, const char *))
        s_puts(t);
    va_end(ap);
}

void newline() { s_puts("\r\n"); }

void color(int code)
{
    if (!(graphics & 1) || code < 0 || code >= N_COLORS)
        code = DEFAULT_COLOR;
    // s_puts draws locally through the BIOS with this attribute, so the escape sequence alone
    // would not colour it.
    set_attr(code);
    if (graphics)
        s_putstd(ansi_colors[code]);
    else
        console_puts(ansi_colors[code]);
}

// 1 to 99 in decimal after p, as %d writes it (the cursor moves on every key).
static char *put_decimal(char *p, int v)
{
    if (v >= 10)
        *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

void pos_cursor(int row, int col)
{
    if (!graphics || row < 1 || row > 25 || col < 1 || col > 80)
        return;
    static char seq[9]; // ESC [ rr ; cc H and the terminator
    char *p = seq;
    *p++ = '\x1b';
    *p++ = '[';
    p = put_decimal(p, row);
    *p++ = ';';
    p = put_decimal(p, col);
    *p++ = 'H';
    *p = 0;
    s_putstd(seq);
}

void clr_screen()
{
    if (DUMP_USER)
        return;
    if (graphics) {
        s_putstd("\x1b[2J");
        return;
    }
    transmit_data("\f");
    // Called directly rather than through s_putstd, which would also send the sequence to a caller
    // without graphics.
    console_puts("\x1b[2J");
}

void back_space(int n)
{
    for (int i = 0; i < n; ++i)
        s_puts("\b \b");
}

void clear_eol()
{
    if (graphics)
        s_putstd("\x1b[K");
}

void clear_row(int row)
{
    if (!graphics)
        return;
    // A row outside 1..25 leaves the cursor where it is, so the erase then hits the current line.
    pos_cursor(row, 1);
    clear_eol();
}
