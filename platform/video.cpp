// The video BIOS, page 0 of mode 3 (80 x 25, 16 colours).
//
// As the IBM BIOS does, the teletype function moves the cursor, reads the
// fill attribute and scrolls by calling interrupt 10h itself, so a hook on
// the vector sees those steps too (the door's hook keeps its status rows out
// of a wrap at the bottom of its window that way).
#include "platform/video.h"

#include <algorithm>

#include "platform/terminal.h"

namespace pc {

namespace {

constexpr int ROWS = SCREEN_ROWS, COLS = SCREEN_COLS;
constexpr uint8_t BLANK_ATTR = 0x07;
constexpr uint16_t CURSOR_SHAPE = 0x0607; // lines 6-7: the colour adapter's underline
constexpr uint8_t VIDEO_WRITE_CHAR_ONLY = 0x0A;

class TextScreen {
public:
    void reset()
    {
        std::fill(std::begin(cells_), std::end(cells_), Cell{' ', BLANK_ATTR});
        row_ = col_ = 0;
        bells_ = 0;
    }
    const Cell *cells() const { return cells_; }
    int row() const { return row_; }
    int col() const { return col_; }
    unsigned bells() const { return bells_; }
    Cell at_cursor() const { return cells_[row_ * COLS + col_]; }

    void set_cursor(int row, int col)
    {
        row_ = std::clamp(row, 0, ROWS - 1);
        col_ = std::clamp(col, 0, COLS - 1);
    }
    // `count` cells from the cursor on, into the following rows, never past
    // the end of the screen; the attribute kept when `attr` is negative.
    void write_run(uint8_t ch, int attr, int count)
    {
        int first = row_ * COLS + col_;
        int last = std::min(first + count, ROWS * COLS);
        for (int i = first; i < last; ++i) {
            cells_[i].ch = ch;
            if (attr >= 0) cells_[i].attr = static_cast<uint8_t>(attr);
        }
    }
    // Rows top..bottom, columns left..right up by `lines`; 0 (or more lines
    // than the rectangle has) blanks it all.
    void scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right)
    {
        bottom = std::min(bottom, ROWS - 1);
        right = std::min(right, COLS - 1);
        if (top > bottom || left > right) return;
        int height = bottom - top + 1;
        if (lines == 0 || lines > height) lines = height;
        for (int r = top; r <= bottom; ++r) {
            for (int c = left; c <= right; ++c) {
                int src = r + lines;
                cells_[r * COLS + c] = src <= bottom ? cells_[src * COLS + c] : Cell{' ', attr};
            }
        }
    }
    void ring() { ++bells_; }

private:
    Cell cells_[ROWS * COLS];
    int row_ = 0, col_ = 0;
    unsigned bells_ = 0;
};

TextScreen screen;
ConsoleBackend *console = nullptr;

void changed()
{
    note_activity();
    if (console) console->refresh();
}

// Interrupt 10h again, through the vector.
void video_call(REGS &r) { int86(INT_VIDEO, &r, &r); }

void call_set_cursor(int row, int col)
{
    REGS r{};
    r.h.ah = VIDEO_SET_CURSOR;
    r.h.dh = static_cast<uint8_t>(row);
    r.h.dl = static_cast<uint8_t>(col);
    video_call(r);
}

// The whole screen up one line, filled with the attribute under the cursor
// (on the bottom row).
void call_scroll_screen()
{
    REGS r{};
    r.h.ah = VIDEO_READ_CHAR;
    video_call(r);
    uint8_t fill = r.h.ah;
    r = REGS{};
    r.h.ah = VIDEO_SCROLL_UP;
    r.h.al = 1;
    r.h.bh = fill;
    r.h.dh = ROWS - 1;
    r.h.dl = COLS - 1;
    video_call(r);
}

void teletype(uint8_t ch)
{
    int row = screen.row(), col = screen.col();
    switch (ch) {
    case 0x07:
        screen.ring();
        changed();
        return;
    case 0x08:
        if (col > 0) call_set_cursor(row, col - 1);
        return;
    case 0x0D:
        call_set_cursor(row, 0);
        return;
    case 0x0A:
        if (row < ROWS - 1) {
            call_set_cursor(row + 1, col);
        } else {
            call_set_cursor(row, col);
            call_scroll_screen();
        }
        return;
    default:
        break;
    }
    REGS w{};
    w.h.ah = VIDEO_WRITE_CHAR_ONLY;
    w.h.al = ch;
    w.x.cx = 1;
    video_call(w);
    if (++col < COLS) {
        call_set_cursor(row, col);
    } else if (row < ROWS - 1) {
        call_set_cursor(row + 1, 0);
    } else {
        call_set_cursor(row, 0);
        call_scroll_screen();
    }
}

} // namespace

void video_reset()
{
    screen.reset();
    changed();
}

void video_set_console(ConsoleBackend *c) { console = c; }

unsigned video_bells() { return screen.bells(); }

const Cell *video_cells() { return screen.cells(); }
int video_cursor_row() { return screen.row(); }
int video_cursor_col() { return screen.col(); }

// Only page 0 exists; BH is not looked at. Functions not served here leave
// the registers as they were.
void video_interrupt(REGS *r)
{
    switch (r->h.ah) {
    case VIDEO_SET_CURSOR:
        screen.set_cursor(r->h.dh, r->h.dl);
        changed();
        break;
    case VIDEO_GET_CURSOR:
        r->h.dh = static_cast<uint8_t>(screen.row());
        r->h.dl = static_cast<uint8_t>(screen.col());
        r->x.cx = CURSOR_SHAPE;
        break;
    case VIDEO_SCROLL_UP:
        screen.scroll_up(r->h.al, r->h.bh, r->h.ch, r->h.cl, r->h.dh, r->h.dl);
        changed();
        break;
    case VIDEO_READ_CHAR: {
        Cell c = screen.at_cursor();
        r->h.al = c.ch;
        r->h.ah = c.attr;
        break;
    }
    case VIDEO_WRITE_CHAR:
        screen.write_run(r->h.al, r->h.bl, r->x.cx);
        changed();
        break;
    case VIDEO_WRITE_CHAR_ONLY:
        screen.write_run(r->h.al, -1, r->x.cx);
        changed();
        break;
    case VIDEO_TELETYPE:
        teletype(r->h.al);
        break;
    default:
        break;
    }
}

} // namespace pc
