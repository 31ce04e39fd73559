// The ANSI console driver behind DOS character output: a resumable
// byte-at-a-time interpreter of escape sequences that draws through the
// video BIOS (interrupt 10h), so a hook on that vector sees every change.
//
// It behaves as the DOS drivers do, not as xterm: the cursor wraps as soon
// as column 80 is written; a missing or 0 count or position means 1;
// positions past the screen are held at its edge; ESC[2J also homes the
// cursor; SGR values it does not know are ignored; sequences it does not
// know are swallowed.
#pragma once

#include <cstdint>

namespace pc {

class AnsiDriver {
public:
    void reset();
    void put(uint8_t byte);
    uint8_t attribute() const; // the attribute characters are written in

private:
    enum class State { Ground, Escape, Csi };
    static constexpr int MAX_ARGS = 16;
    static constexpr int MISSING = -1;

    void ground(uint8_t byte);
    void escape(uint8_t byte);
    void csi(uint8_t byte);
    void dispatch(uint8_t final);
    int arg(int i, int if_missing) const;
    int count_arg(int i) const; // missing or 0 means 1
    void write_char(uint8_t ch);
    void tab();
    void cursor_position();
    void erase_display();
    void erase_line();
    void select_graphic_rendition();

    State state_ = State::Ground;
    int args_[MAX_ARGS] = {};
    int nargs_ = 0;
    bool odd_ = false; // private marker or intermediate byte seen

    // Graphic rendition: ANSI colour numbers 0-7.
    int fg_ = 7, bg_ = 0;
    bool bold_ = false, blink_ = false, reverse_ = false, conceal_ = false;

    int saved_row_ = 0, saved_col_ = 0;
};

} // namespace pc
