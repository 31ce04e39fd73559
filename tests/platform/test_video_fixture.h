// Helpers for the console-side tests: a machine in the test process (virtual
// clock, memory console) and short BIOS and DOS calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine/terminal.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace termtest {

// Runs `body` as the program on a fresh machine; returns the exit code.
inline int on_machine(const std::function<void()> &body)
{
    return scenario::run_inline(scenario::inline_config(), [&] {
        body();
        return 0;
    });
}

inline REGS call(int vector, REGS r)
{
    int86(vector, &r, &r);
    return r;
}

inline REGS video(uint8_t ah, uint8_t al = 0, uint8_t bh = 0, uint8_t bl = 0, uint16_t cx = 0,
                  uint8_t dh = 0, uint8_t dl = 0)
{
    REGS r{};
    r.h.ah = ah;
    r.h.al = al;
    r.h.bh = bh;
    r.h.bl = bl;
    r.x.cx = cx;
    r.h.dh = dh;
    r.h.dl = dl;
    return call(INT_VIDEO, r);
}

inline void set_cursor(int row, int col)
{
    video(VIDEO_SET_CURSOR, 0, 0, 0, 0, static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

inline void teletype(const std::string &bytes)
{
    for (unsigned char b : bytes)
        video(VIDEO_TELETYPE, b);
}

// Each byte through DOS character output.
inline void dos_out(const std::string &bytes)
{
    for (unsigned char b : bytes) {
        REGS r{};
        r.h.ah = DOS_CHAR_OUT;
        r.h.dl = b;
        call(INT_DOS, r);
    }
}

// One write to a handle; returns the registers DOS gave back.
inline REGS dos_write_handle(int handle, const std::string &bytes)
{
    REGS r{};
    r.h.ah = DOS_WRITE_HANDLE;
    r.x.bx = static_cast<uint16_t>(handle);
    r.x.cx = static_cast<uint16_t>(bytes.size());
    r.ptr = bytes.data();
    return call(INT_DOS, r);
}

inline pc::Cell cell(int row, int col) { return pc::video_cells()[row * pc::SCREEN_COLS + col]; }

// A cell as one number (attribute high, character low), easy to compare and print.
inline unsigned word(pc::Cell c) { return c.attr << 8 | c.ch; }
inline unsigned word(char ch, uint8_t attr) { return attr << 8 | static_cast<uint8_t>(ch); }
inline unsigned cell_word(int row, int col) { return word(cell(row, col)); }
inline std::vector<unsigned> all_cells()
{
    std::vector<unsigned> v;
    for (int i = 0; i < pc::SCREEN_ROWS * pc::SCREEN_COLS; ++i)
        v.push_back(word(pc::video_cells()[i]));
    return v;
}

// Every cell distinct enough to see where it went: character from row and
// column, attribute from the row.
inline char pattern_char(int row, int col) { return static_cast<char>('A' + (row + col) % 26); }
inline uint8_t pattern_attr(int row) { return static_cast<uint8_t>(0x10 + row); }
inline void fill_pattern()
{
    for (int r = 0; r < pc::SCREEN_ROWS; ++r)
        for (int c = 0; c < pc::SCREEN_COLS; ++c) {
            set_cursor(r, c);
            video(VIDEO_WRITE_CHAR, static_cast<uint8_t>(pattern_char(r, c)), 0, pattern_attr(r),
                  1);
        }
    set_cursor(0, 0);
}

} // namespace termtest
