// The ANSI console driver.
#include "platform/services/ansi.h"

#include <algorithm>

#include "platform/core/screen.h"
#include "platform/pc.h"

namespace pc {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr int LAST_ROW = SCREEN_ROWS - 1, LAST_COL = SCREEN_COLS - 1;
constexpr int TAB_WIDTH = 8;
constexpr int ARG_LIMIT = 9999;

// ANSI colour number to the PC's (blue is bit 0 there, red bit 2).
constexpr uint8_t PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void video(REGS &r) { int86(INT_VIDEO, &r, &r); }

void get_cursor(int &row, int &col)
{
    REGS r{};
    r.h.ah = VIDEO_GET_CURSOR;
    video(r);
    row = r.h.dh;
    col = r.h.dl;
}

void set_cursor(int row, int col)
{
    REGS r{};
    r.h.ah = VIDEO_SET_CURSOR;
    r.h.dh = static_cast<uint8_t>(std::clamp(row, 0, LAST_ROW));
    r.h.dl = static_cast<uint8_t>(std::clamp(col, 0, LAST_COL));
    video(r);
}

void teletype(uint8_t ch)
{
    REGS r{};
    r.h.ah = VIDEO_TELETYPE;
    r.h.al = ch;
    video(r);
}

// `count` blanks from the cursor on, cursor unmoved.
void write_blanks(int count, uint8_t attr)
{
    if (count <= 0)
        return;
    REGS r{};
    r.h.ah = VIDEO_WRITE_CHAR;
    r.h.al = ' ';
    r.h.bl = attr;
    r.x.cx = static_cast<uint16_t>(count);
    video(r);
}

// Rows top..bottom blanked by a scroll with count 0.
void clear_rows(int top, int bottom, uint8_t attr)
{
    if (top > bottom)
        return;
    REGS r{};
    r.h.ah = VIDEO_SCROLL_UP;
    r.h.al = 0;
    r.h.bh = attr;
    r.h.ch = static_cast<uint8_t>(top);
    r.h.cl = 0;
    r.h.dh = static_cast<uint8_t>(bottom);
    r.h.dl = LAST_COL;
    video(r);
}

} // namespace

void AnsiDriver::reset() { *this = AnsiDriver{}; }

uint8_t AnsiDriver::attribute() const
{
    int fg = PC_COLOUR[fg_], bg = PC_COLOUR[bg_];
    if (reverse_)
        std::swap(fg, bg);
    if (conceal_)
        fg = bg;
    return static_cast<uint8_t>(fg | (bold_ ? 0x08 : 0) | bg << 4 | (blink_ ? 0x80 : 0));
}

void AnsiDriver::put(uint8_t byte)
{
    switch (state_) {
    case State::Ground: ground(byte); break;
    case State::Escape: escape(byte); break;
    case State::Csi: csi(byte); break;
    }
}

void AnsiDriver::ground(uint8_t byte)
{
    switch (byte) {
    case ESC: state_ = State::Escape; return;
    case '\r':
    case '\n':
    case '\b':
    case '\a': teletype(byte); return;
    case '\t': tab(); return;
    default: write_char(byte);
    }
}

// ESC followed by anything but '[' is no sequence: the ESC is dropped.
void AnsiDriver::escape(uint8_t byte)
{
    if (byte == '[') {
        state_ = State::Csi;
        nargs_ = 1;
        args_[0] = MISSING;
        odd_ = false;
    } else if (byte != ESC) {
        state_ = State::Ground;
        ground(byte);
    }
}

void AnsiDriver::csi(uint8_t byte)
{
    if (byte >= '0' && byte <= '9') {
        int &a = args_[nargs_ - 1];
        a = std::min((a == MISSING ? 0 : a) * 10 + (byte - '0'), ARG_LIMIT);
    } else if (byte == ';') {
        if (nargs_ < MAX_ARGS)
            args_[nargs_++] = MISSING; // further arguments are ignored
    } else if (byte >= 0x20 && byte <= 0x3F) {
        odd_ = true; // ESC[=7h, ESC[?25l and the like
    } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        if (!odd_)
            dispatch(byte);
    } else if (byte == ESC) {
        state_ = State::Escape; // the broken sequence is dropped
    } else {
        state_ = State::Ground; // so is one broken by another byte,
        ground(byte);           // which then counts as it stands
    }
}

int AnsiDriver::arg(int i, int if_missing) const
{
    return i < nargs_ && args_[i] != MISSING ? args_[i] : if_missing;
}

int AnsiDriver::count_arg(int i) const { return std::max(arg(i, 1), 1); }

void AnsiDriver::dispatch(uint8_t final)
{
    int row, col;
    switch (final) {
    case 'H': // CUP: ESC[row;colH
    case 'f': // HVP: the same
        cursor_position();
        break;
    case 'A': // CUU: up, stopping at the top row
        get_cursor(row, col);
        set_cursor(row - count_arg(0), col);
        break;
    case 'B': // CUD: down, stopping at the bottom row (no scroll)
        get_cursor(row, col);
        set_cursor(row + count_arg(0), col);
        break;
    case 'C': // CUF: right, stopping at column 80
        get_cursor(row, col);
        set_cursor(row, col + count_arg(0));
        break;
    case 'D': // CUB: left, stopping at column 1
        get_cursor(row, col);
        set_cursor(row, col - count_arg(0));
        break;
    case 's': // SCP: save the cursor position
        get_cursor(saved_row_, saved_col_);
        break;
    case 'u': // RCP: restore it
        set_cursor(saved_row_, saved_col_);
        break;
    case 'J': // ED
        erase_display();
        break;
    case 'K': // EL
        erase_line();
        break;
    case 'm': // SGR
        select_graphic_rendition();
        break;
    default: // anything else is swallowed
        break;
    }
}

void AnsiDriver::cursor_position()
{
    int row = std::min(count_arg(0), SCREEN_ROWS);
    int col = std::min(count_arg(1), SCREEN_COLS);
    set_cursor(row - 1, col - 1);
}

// ESC[2J blanks the screen in the current attribute and homes the cursor;
// ESC[J (0) erases from the cursor to the end, ESC[1J from the start to the
// cursor, both leaving the cursor where it is. Whole rows go by scroll, so a
// hook holding the bottom rows back keeps them.
void AnsiDriver::erase_display()
{
    uint8_t attr = attribute();
    int row, col;
    get_cursor(row, col);
    switch (arg(0, 0)) {
    case 0:
        write_blanks(SCREEN_COLS - col, attr);
        clear_rows(row + 1, LAST_ROW, attr);
        break;
    case 1:
        clear_rows(0, row - 1, attr);
        set_cursor(row, 0);
        write_blanks(col + 1, attr);
        set_cursor(row, col);
        break;
    case 2:
        clear_rows(0, LAST_ROW, attr);
        set_cursor(0, 0);
        break;
    default: break;
    }
}

// ESC[K (0) erases from the cursor to the end of the line, ESC[1K from the
// start of the line to the cursor, ESC[2K the whole line; the cursor stays.
void AnsiDriver::erase_line()
{
    uint8_t attr = attribute();
    int row, col;
    get_cursor(row, col);
    switch (arg(0, 0)) {
    case 0: write_blanks(SCREEN_COLS - col, attr); break;
    case 1:
    case 2:
        set_cursor(row, 0);
        write_blanks(arg(0, 0) == 1 ? col + 1 : SCREEN_COLS, attr);
        set_cursor(row, col);
        break;
    default: break;
    }
}

void AnsiDriver::select_graphic_rendition()
{
    for (int i = 0; i < nargs_; ++i) {
        int v = arg(i, 0);
        if (v == 0) {
            fg_ = 7;
            bg_ = 0;
            bold_ = blink_ = reverse_ = conceal_ = false;
        } else if (v == 1) {
            bold_ = true;
        } else if (v == 5) {
            blink_ = true;
        } else if (v == 7) {
            reverse_ = true;
        } else if (v == 8) {
            conceal_ = true;
        } else if (v >= 30 && v <= 37) {
            fg_ = v - 30;
        } else if (v >= 40 && v <= 47) {
            bg_ = v - 40;
        }
        // Others (2, 4, 15, 22, 39 ...) mean nothing to the driver.
    }
}

// A character in the current attribute; the cursor moves on, and past
// column 80 to the start of the next line (scrolling at the bottom).
void AnsiDriver::write_char(uint8_t ch)
{
    REGS r{};
    r.h.ah = VIDEO_WRITE_CHAR;
    r.h.al = ch;
    r.h.bl = attribute();
    r.x.cx = 1;
    video(r);
    int row, col;
    get_cursor(row, col);
    if (col < LAST_COL) {
        set_cursor(row, col + 1);
    } else {
        teletype('\r');
        teletype('\n');
    }
}

// DOS expands a tab to blanks up to the next multiple of 8.
void AnsiDriver::tab()
{
    int row, col;
    get_cursor(row, col);
    for (int n = TAB_WIDTH - col % TAB_WIDTH; n > 0; --n)
        write_char(' ');
}

} // namespace pc
