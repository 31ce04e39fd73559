// Terminal input to PC key words.
#include "platform/host/keydecode.h"

#include <utility>

#include "platform/host/cp437.h"
#include "platform/pc.h"

namespace pc {

namespace {

// Terminal bytes enter through feed(), which first closes an overdue sequence and then hands the
// byte to the handler of the current state. Key words leave through on_key_, and 03h in the ground
// state goes to on_break_ instead. A handler that meets a control byte it cannot use returns to
// Ground and passes that byte to ground(), so it still counts as typed. The owner has to call
// expire() once deadline() is reached, otherwise a lone Esc stays pending until the next byte or
// flush().
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_C = 0x03;

// Scan codes of the US layout, by character.
uint8_t scan_of_char(uint8_t c)
{
    static constexpr uint8_t LETTERS[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'a' && c <= 'z')
        return LETTERS[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return LETTERS[c - 'A'];
    if (c >= '1' && c <= '9')
        return static_cast<uint8_t>(0x02 + (c - '1'));
    // Both characters of a key share its scan code, since the character byte tells them apart. '0'
    // is listed here because its code 0Bh follows that of '9' (0Ah), outside the run that starts
    // at '1'.
    static constexpr std::pair<char, uint8_t> OTHERS[] = {
        {'0', 0x0B},  {')', 0x0B}, {'!', 0x02}, {'@', 0x03}, {'#', 0x04},  {'$', 0x05}, {'%', 0x06},
        {'^', 0x07},  {'&', 0x08}, {'*', 0x09}, {'(', 0x0A}, {'-', 0x0C},  {'_', 0x0C}, {'=', 0x0D},
        {'+', 0x0D},  {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B}, {'}', 0x1B},  {';', 0x27}, {':', 0x27},
        {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B}, {',', 0x33},
        {'<', 0x33},  {'.', 0x34}, {'>', 0x34}, {'/', 0x35}, {'?', 0x35},  {' ', 0x39},
    };
    for (auto [ch, scan] : OTHERS)
        if (static_cast<uint8_t>(ch) == c)
            return scan;
    return 0;
}

constexpr uint16_t word_of(uint8_t scan, uint8_t ch)
{
    return static_cast<uint16_t>(scan << 8 | ch);
}

// Extended keys: character 0.
constexpr uint16_t ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_UP = ext(SCAN_UP), KEY_DOWN = ext(SCAN_DOWN), KEY_LEFT = ext(SCAN_LEFT),
                   KEY_RIGHT = ext(SCAN_RIGHT), KEY_HOME = ext(SCAN_HOME), KEY_END = ext(SCAN_END),
                   KEY_PGUP = ext(SCAN_PGUP), KEY_PGDN = ext(SCAN_PGDN), KEY_INS = ext(SCAN_INS),
                   KEY_DEL = ext(SCAN_DEL), KEY_SHIFT_TAB = ext(SCAN_SHIFT_TAB);
// Relies on F1 to F10 having consecutive scan codes; n counts from 1.
constexpr uint16_t f_key(int n) { return ext(static_cast<uint8_t>(SCAN_F1 - 1 + n)); } // F1..F10

// Alt with a letter or digit: the key's scan code (Alt-1..Alt-0 are 78h..81h).
uint16_t alt_key(uint8_t c)
{
    if (c >= '1' && c <= '9')
        return ext(static_cast<uint8_t>(0x78 + (c - '1')));
    if (c == '0')
        return ext(0x81);
    // Case makes no difference: ESC x and ESC X both give 2D00h.
    return ext(scan_of_char(c));
}

// Guards alt_key(): each of these characters has a scan code, so escape() never sends an Alt word
// of 0.
bool is_alnum(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Final byte of ESC O or of a CSI without a number.
uint16_t letter_final_key(uint8_t f)
{
    switch (f) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': return f_key(1);
    case 'Q': return f_key(2);
    case 'R': return f_key(3);
    case 'S': return f_key(4);
    case 'Z': return KEY_SHIFT_TAB;
    default: return 0;
    }
}

// ESC [ n ~ (VT220 and rxvt numbering).
uint16_t tilde_key(int n)
{
    switch (n) {
    case 1:
    case 7: return KEY_HOME;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 4:
    case 8: return KEY_END;
    case 5: return KEY_PGUP;
    case 6: return KEY_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return f_key(n - 10);
    // The numbering skips 16, so the offset changes: 15 is F5 (15 - 10) and 17 is F6 (17 - 11).
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return f_key(n - 11);
    default: return 0;
    }
}

} // namespace

uint16_t ascii_key_word(uint8_t byte)
{
    // These cases must come before the Ctrl-letter range below, which also covers 08h, 09h and
    // 0Dh: Enter would otherwise come out as Ctrl-M, 320Dh.
    switch (byte) {
    case 0x00: return ext(0x03); // Ctrl-@ is Ctrl-2
    case 0x08:
    case 0x7F: return 0x0E08; // Backspace, whichever the terminal sends
    case 0x09: return 0x0F09; // Tab
    case 0x0D: return 0x1C0D; // Enter
    case ESC: return KEY_ESC;
    case 0x1C: return 0x2B1C; // Ctrl-backslash
    case 0x1D: return 0x1B1D; // Ctrl-]
    case 0x1E: return 0x071E; // Ctrl-^ (Ctrl-6)
    case 0x1F: return 0x0C1F; // Ctrl-_ (Ctrl-minus)
    default: break;
    }
    // 01h-1Ah are Ctrl-A to Ctrl-Z: 01h takes the scan code of 'a' and becomes 1E01h.
    if (byte >= 0x01 && byte <= 0x1A)
        return word_of(scan_of_char(static_cast<uint8_t>('a' + byte - 1)), byte);
    if (byte >= 0x20 && byte < 0x7F)
        return word_of(scan_of_char(byte), byte);
    return 0;
}

KeyDecoder::KeyDecoder(KeyFn on_key, BreakFn on_break)
    : on_key_(std::move(on_key)), on_break_(std::move(on_break))
{
}

void KeyDecoder::reset()
{
    // Argument and UTF-8 fields keep their old values; they are set afresh when a sequence of
    // their kind begins.
    state_ = State::Ground;
    deadline_ = UINT64_MAX;
}

uint64_t KeyDecoder::deadline() const { return deadline_; }

void KeyDecoder::start_sequence(State s, uint64_t now)
{
    state_ = s;
    deadline_ = now + ESC_WAIT_US;
}

void KeyDecoder::feed(uint8_t byte, uint64_t now)
{
    expire(now); // a byte that comes after the wait does not belong to the sequence
    switch (state_) {
    case State::Ground: ground(byte, now); break;
    case State::Escape: escape(byte, now); break;
    case State::Ss3: ss3(byte, now); break;
    case State::Csi: csi(byte, now); break;
    case State::CsiBracket: csi_bracket(byte, now); break;
    case State::Utf8: utf8(byte, now); break;
    }
}

void KeyDecoder::expire(uint64_t now)
{
    // The limit itself is already too late: after ESC at 1000000, a '[' at 1050000 gives Esc and
    // then a plain '['. With nothing waiting the deadline is UINT64_MAX.
    if (now >= deadline_)
        finish_pending();
}

void KeyDecoder::flush()
{
    // Half a UTF-8 character makes no key, so it is left in place for later bytes to complete.
    if (state_ != State::Utf8)
        finish_pending();
}

// What a sequence cut short stands for: ESC alone is Esc, ESC O is Alt-O,
// ESC [ is Esc and '['; anything longer is dropped.
void KeyDecoder::finish_pending()
{
    State s = state_;
    // The decoder is back in Ground before any callback runs. csi_empty_ survives the reset and is
    // read below.
    reset();
    switch (s) {
    case State::Escape: key(KEY_ESC); break;
    case State::Ss3: key(alt_key('O')); break;
    case State::Csi:
        if (csi_empty_) {
            key(KEY_ESC);
            key(ascii_key_word('['));
        }
        break;
    default: break;
    }
}

void KeyDecoder::ground(uint8_t byte, uint64_t now)
{
    if (byte == ESC) {
        start_sequence(State::Escape, now);
    } else if (byte == CTRL_C) {
        on_break_();
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        // Counts the continuation bytes still due. The mask on the next line keeps the lead byte's
        // payload: E2h has 2 to come, 3Fh >> 2 is 0Fh, so code_ starts as 2.
        utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        code_ = byte & (0x3F >> utf8_left_);
        // No deadline is set, so an unfinished character waits for its next byte however long that
        // takes.
        state_ = State::Utf8;
    } else if (byte < 0x80) {
        key(ascii_key_word(byte));
    }
    // Other bytes from 80h up cannot start a UTF-8 character: dropped.
}

void KeyDecoder::escape(uint8_t byte, uint64_t now)
{
    if (byte == '[') {
        start_sequence(State::Csi, now);
        // One missing argument exists from the start, so args_[nargs_ - 1] is valid for the first
        // digit.
        nargs_ = 1;
        args_[0] = MISSING;
        odd_ = false;
        csi_empty_ = true;
    } else if (byte == 'O') {
        start_sequence(State::Ss3, now);
    } else if (is_alnum(byte)) {
        reset();
        key(alt_key(byte));
    } else if (byte == ESC) {
        // The first ESC was a key by itself and the second opens a new sequence: ESC ESC [ A gives
        // Esc, then Up.
        key(KEY_ESC);
        start_sequence(State::Escape, now);
    } else {
        reset();
        key(KEY_ESC);
        ground(byte, now);
    }
}

void KeyDecoder::ss3(uint8_t byte, uint64_t now)
{
    if ((byte >= '0' && byte <= '9') || byte == ';') { // modifiers
        // Modifiers are skipped, not applied: ESC O 5 P is plain F1.
        deadline_ = now + ESC_WAIT_US;
        return;
    }
    reset();
    if (byte >= 0x40 && byte <= 0x7E) {
        if (uint16_t k = letter_final_key(byte))
            key(k);
        return;
    }
    key(alt_key('O'));
    ground(byte, now);
}

void KeyDecoder::csi(uint8_t byte, uint64_t now)
{
    // Saved before the flag is cleared, because a '[' selects the Linux console form only directly
    // after ESC [.
    bool first = csi_empty_;
    csi_empty_ = false;
    // The wait restarts with each byte, so it limits the gap between bytes and not the whole
    // sequence.
    deadline_ = now + ESC_WAIT_US;
    if (byte >= '0' && byte <= '9') {
        int &a = args_[nargs_ - 1];
        if (a == MISSING)
            a = 0;
        // Stops the number at five digits, at most 99999, so a long run of digits cannot overflow
        // the int.
        if (a < 10000)
            a = a * 10 + (byte - '0');
    } else if (byte == ';') {
        // With all slots taken, further digits run on into the last one; only args_[0] is read
        // later.
        if (nargs_ < MAX_ARGS)
            args_[nargs_++] = MISSING;
    } else if (byte == '[' && first) {
        state_ = State::CsiBracket;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        odd_ = true; // private marker or intermediate: a reply, not a key
    } else if (byte >= 0x40 && byte <= 0x7E) {
        reset();
        finish_csi(byte);
    } else {
        // A control byte or a byte from 80h up breaks the sequence off.
        reset();
        ground(byte, now);
    }
}

void KeyDecoder::finish_csi(uint8_t final)
{
    if (odd_)
        return;
    // Only the first number picks the key and modifiers are ignored: ESC [ 3 ; 5 ~ is plain Del.
    uint16_t k = final == '~' ? tilde_key(args_[0]) : letter_final_key(final);
    if (k)
        key(k);
}

// The Linux console's F1..F5: ESC [ [ A..E.
void KeyDecoder::csi_bracket(uint8_t byte, uint64_t now)
{
    reset();
    if (byte >= 'A' && byte <= 'E') {
        key(f_key(byte - 'A' + 1));
    } else if (byte < 0x20 || byte >= 0x7F) {
        ground(byte, now);
    }
}

void KeyDecoder::utf8(uint8_t byte, uint64_t now)
{
    // The character was cut short: it is dropped and this byte is taken afresh, so C3h followed by
    // 'a' gives just 'a'.
    if ((byte & 0xC0) != 0x80) {
        state_ = State::Ground;
        ground(byte, now);
        return;
    }
    // Six bits per byte: C3h A9h starts at 3 and becomes 3 << 6 | 29h = E9h, which CP437 shows as
    // 82h, so the word is 0082h.
    code_ = code_ << 6 | (byte & 0x3F);
    if (--utf8_left_ > 0)
        return;
    state_ = State::Ground;
    int b = unicode_to_cp437(code_);
    // A result of -1 fails both tests, so a character without a CP437 byte makes no key.
    if (b >= 0x80)
        key(static_cast<uint16_t>(b)); // typed as Alt with the keypad: scan code 0
    else if (b >= 0x20)
        key(ascii_key_word(static_cast<uint8_t>(b)));
}

} // namespace pc
