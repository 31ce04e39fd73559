// Bytes typed at a terminal (xterm, VT, the Linux console; UTF-8) become PC
// key words: scan code in the high byte, character in the low byte, 0 for an
// extended key.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// Machine time an Esc waits for the rest of a sequence before it counts as
// the Esc key.
constexpr uint64_t ESC_WAIT_US = 50000;

// The key word of a byte 00h-7Fh typed alone (US layout); 0 for none.
uint16_t ascii_key_word(uint8_t byte);

// A resumable byte-at-a-time decoder.
//   ESC alone (no byte within ESC_WAIT_US)   Esc 011Bh
//   ESC letter / digit                       Alt with that key (Alt-X 2D00h)
//   ESC [ ... final, ESC O final, ESC [ [ A-E   cursor, editing and F keys
//   03h                                      the local break, never a key
//   UTF-8                                    the CP437 byte with scan code 0
// Sequences it does not know are swallowed whole.
class KeyDecoder {
public:
    using KeyFn = std::function<void(uint16_t)>;
    using BreakFn = std::function<void()>;
    KeyDecoder(KeyFn on_key, BreakFn on_break);

    void feed(uint8_t byte, uint64_t now);
    // A sequence whose wait has run out by `now` is finished as it stands.
    void expire(uint64_t now);
    // No more bytes are coming: finish whatever is pending now.
    void flush();
    // When expire() has something to do, UINT64_MAX when nothing waits.
    uint64_t deadline() const;
    void reset();

private:
    enum class State { Ground, Escape, Ss3, Csi, CsiBracket, Utf8 };
    static constexpr int MAX_ARGS = 4;
    static constexpr int MISSING = -1;

    void ground(uint8_t byte, uint64_t now);
    void escape(uint8_t byte, uint64_t now);
    void ss3(uint8_t byte, uint64_t now);
    void csi(uint8_t byte, uint64_t now);
    void csi_bracket(uint8_t byte, uint64_t now);
    void utf8(uint8_t byte, uint64_t now);
    void finish_csi(uint8_t final);
    void finish_pending();
    void key(uint16_t word) { on_key_(word); }
    void start_sequence(State s, uint64_t now);

    KeyFn on_key_;
    BreakFn on_break_;
    State state_ = State::Ground;
    uint64_t deadline_ = UINT64_MAX;
    int args_[MAX_ARGS] = {};
    int nargs_ = 0;
    bool odd_ = false;      // private marker or intermediate byte seen
    bool csi_empty_ = true; // nothing after ESC [ yet
    char32_t code_ = 0;     // UTF-8 code point being collected
    int utf8_left_ = 0;
};

} // namespace pc
