// Video memory of the 80 x 25 colour text mode and the video BIOS on
// interrupt 10h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/core/parts.h"
#include "platform/core/screen.h"
#include "platform/pc.h"

namespace pc {

constexpr uint8_t BLANK_ATTR = 0x07;

// Page 0 of the text mode: the cells, the cursor and the bells rung.
class TextScreen final : public ScreenView {
public:
    void reset()
    {
        std::fill(std::begin(cells_), std::end(cells_), Cell{' ', BLANK_ATTR});
        row_ = col_ = 0;
        bells_ = 0;
    }
    const Cell *cells() const override { return cells_; }
    int row() const override { return row_; }
    int col() const override { return col_; }
    unsigned bells() const override { return bells_; }
    Cell at_cursor() const { return cells_[row_ * SCREEN_COLS + col_]; }

    void set_cursor(int row, int col)
    {
        row_ = std::clamp(row, 0, SCREEN_ROWS - 1);
        col_ = std::clamp(col, 0, SCREEN_COLS - 1);
    }
    // `count` cells from the cursor on, into the following rows, never past
    // the end of the screen; the attribute kept when `attr` is negative.
    void write_run(uint8_t ch, int attr, int count)
    {
        int first = row_ * SCREEN_COLS + col_;
        int last = std::min(first + count, SCREEN_ROWS * SCREEN_COLS);
        for (int i = first; i < last; ++i) {
            cells_[i].ch = ch;
            if (attr >= 0)
                cells_[i].attr = static_cast<uint8_t>(attr);
        }
    }
    // Rows top..bottom, columns left..right up by `lines`; 0 (or more lines
    // than the rectangle has) blanks it all.
    void scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right)
    {
        bottom = std::min(bottom, SCREEN_ROWS - 1);
        right = std::min(right, SCREEN_COLS - 1);
        if (top > bottom || left > right)
            return;
        int height = bottom - top + 1;
        if (lines == 0 || lines > height)
            lines = height;
        for (int r = top; r <= bottom; ++r) {
            for (int c = left; c <= right; ++c) {
                int src = r + lines;
                cells_[r * SCREEN_COLS + c] =
                    src <= bottom ? cells_[src * SCREEN_COLS + c] : Cell{' ', attr};
            }
        }
    }
    void ring() { ++bells_; }

private:
    Cell cells_[SCREEN_ROWS * SCREEN_COLS];
    int row_ = 0, col_ = 0;
    unsigned bells_ = 0;
};

// The video side of the machine: the screen, the console shown it, and the
// video BIOS working on them.
class VideoState {
public:
    // Blank cells (space, attribute 07h), cursor home, no bells rung.
    void reset();
    // Interrupt 10h; functions not served leave the registers as they were.
    void interrupt(REGS *r);

    TextScreen screen;
    ConsoleBackend *console = nullptr; // told about every change; nullptr: none

private:
    void changed();
    void teletype(uint8_t ch);
};

} // namespace pc
