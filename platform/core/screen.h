// Where the text screen meets a console: the cells of the 80 x 25 screen,
// what a console reads of it, and where the keys typed at the console go.
// The machine hands both to the console it builds.
#pragma once

#include <cstdint>

namespace pc {

struct Cell {
    uint8_t ch;
    uint8_t attr;
};
constexpr int SCREEN_ROWS = 25, SCREEN_COLS = 80;

// The screen as the video BIOS keeps it.
class ScreenView {
public:
    virtual const Cell *cells() const = 0; // SCREEN_ROWS * SCREEN_COLS, row-major
    virtual int row() const = 0;           // the cursor, 0-based
    virtual int col() const = 0;
    virtual unsigned bells() const = 0; // rung since the reset

protected:
    ~ScreenView() = default;
};

// The keyboard BIOS as a console feeds it.
class KeySink {
public:
    virtual void push_word(uint16_t key) = 0; // a key word into the key queue
    virtual void raise_break() = 0;           // the local break key

protected:
    ~KeySink() = default;
};

} // namespace pc
