// The video BIOS, page 0 of mode 3 (80 x 25, 16 colours).
//
// As the IBM BIOS does, the teletype function moves the cursor, reads the
// fill attribute and scrolls by calling interrupt 10h itself, so a hook on
// the vector sees those steps too (the door's hook keeps its status rows out
// of a wrap at the bottom of its window that way).
#include "platform/services/video.h"

#include <algorithm>

namespace pc {

namespace {

constexpr int ROWS = SCREEN_ROWS, COLS = SCREEN_COLS;
constexpr uint16_t CURSOR_SHAPE = 0x0607; // lines 6-7: the colour adapter's underline
constexpr uint8_t VIDEO_WRITE_CHAR_ONLY = 0x0A;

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

} // namespace

void VideoState::changed()
{
    note_activity();
    if (console)
        console->refresh();
}

void VideoState::teletype(uint8_t ch)
{
    int row = screen.row(), col = screen.col();
    switch (ch) {
    case 0x07:
        screen.ring();
        changed();
        return;
    case 0x08:
        if (col > 0)
            call_set_cursor(row, col - 1);
        return;
    case 0x0D: call_set_cursor(row, 0); return;
    case 0x0A:
        if (row < ROWS - 1) {
            call_set_cursor(row + 1, col);
        } else {
            call_set_cursor(row, col);
            call_scroll_screen();
        }
        return;
    default: break;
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

void VideoState::reset()
{
    screen.reset();
    changed();
}

// Only page 0 exists; BH is not looked at. Functions not served here leave
// the registers as they were.
void VideoState::interrupt(REGS *r)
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
    case VIDEO_TELETYPE: teletype(r->h.al); break;
    default: break;
    }
}

} // namespace pc
