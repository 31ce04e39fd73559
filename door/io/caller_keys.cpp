// The caller's cursor and editing keys. A terminal sends them as ESC
// sequences; the door turns the ones it knows into the extended keys that
// the local keyboard gives (13 with the scan code in scan_code). The rest of
// a sequence must follow its ESC within CALLER_ESC_TICKS timer ticks; an
// ESC alone is the Esc key.
//
//   ESC [ A / B / C / D   ESC O A-D    Up, Down, Right, Left (modifiers ignored)
//   ESC [ H / F           ESC O H / F  Home, End
//   ESC [ 1 ~ .. 8 ~                   Home, Ins, Del, End, PgUp, PgDn, Home, End
//   ESC O P / Q / R / S                F1 to F4
//   another complete ESC [ or ESC O sequence   swallowed, however long
//   ESC then anything else             Esc, then those bytes as they came
#include <cstring>

#include "door/io/caller_keys.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "platform/pc.h"

namespace {

constexpr int SEQ_MAX = 8; // bytes of a sequence kept: ESC, introducer, parameters, final
constexpr int HELD_MAX = 16;

unsigned char seq[SEQ_MAX]; // the sequence being read, ESC first
int seq_len;
uint32_t seq_tick;            // when its ESC came
unsigned char held[HELD_MAX]; // bytes given back, delivered before RQUEUE's
int held_len, held_pos;
unsigned flushes_seen; // rqueue_flushes when last looked at

enum : int { NEED_MORE = 0, NOT_A_KEY = -1, SWALLOW = -2 };

int letter_key(unsigned char final)
{
    switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    default: return 0;
    }
}

int tilde_key(int number)
{
    static const int keys[9] = {0,         SCAN_HOME, SCAN_INS,  SCAN_DEL, SCAN_END,
                                SCAN_PGUP, SCAN_PGDN, SCAN_HOME, SCAN_END};
    return number >= 1 && number <= 8 ? keys[number] : 0;
}

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The scan code of the sequence in seq, or NEED_MORE, NOT_A_KEY, SWALLOW.
int match()
{
    if (seq_len < 2)
        return NEED_MORE;
    const unsigned char intro = seq[1];
    if (intro != '[' && intro != 'O')
        return NOT_A_KEY;
    if (seq_len == 2)
        return NEED_MORE;
    const unsigned char last = seq[seq_len - 1];
    if (intro == 'O') {
        if (int k = letter_key(last))
            return k;
        if (last >= 'P' && last <= 'S')
            return SCAN_F1 + (last - 'P');
        return is_final(last) ? SWALLOW : NOT_A_KEY;
    }
    if (last >= 0x20 && last <= 0x3F) // parameters and intermediates
        return NEED_MORE;
    if (!is_final(last))
        return NOT_A_KEY;
    if (int k = letter_key(last))
        return k;
    if (last == '~') {
        int number = 0;
        for (int i = 2; i < seq_len - 1 && seq[i] >= '0' && seq[i] <= '9'; i++)
            number = number * 10 + (seq[i] - '0');
        if (int k = tilde_key(number))
            return k;
    }
    return SWALLOW;
}

// Puts `n` bytes back in front of whatever is still held.
void give_back(const unsigned char *bytes, int n)
{
    unsigned char rest[HELD_MAX];
    const int left = held_len - held_pos;
    std::memcpy(rest, held + held_pos, static_cast<size_t>(left));
    if (n + left > HELD_MAX)
        n = HELD_MAX - left;
    std::memcpy(held, bytes, static_cast<size_t>(n));
    std::memcpy(held + n, rest, static_cast<size_t>(left));
    held_pos = 0;
    held_len = n + left;
}

// Esc, and the bytes that followed it back for the next reads.
int lone_esc()
{
    give_back(seq + 1, seq_len - 1);
    seq_len = 0;
    return 27;
}

// A flush of RQUEUE also drops what was held back from it.
void forget_after_flush()
{
    if (flushes_seen == rqueue_flushes)
        return;
    flushes_seen = rqueue_flushes;
    seq_len = 0;
    held_len = held_pos = 0;
}

} // namespace

bool caller_byte_waiting()
{
    forget_after_flush();
    return held_pos < held_len || r_count() != 0;
}

int caller_byte()
{
    if (held_pos < held_len)
        return held[held_pos++];
    if (r_count() == 0)
        return -1;
    return rqueue_get() & 0xFF;
}

bool caller_sequence_pending()
{
    forget_after_flush();
    return seq_len > 0;
}

void caller_sequence_start()
{
    seq[0] = 27;
    seq_len = 1;
    seq_tick = ticks_since_start();
}

uint32_t caller_keys_quiet_ticks()
{
    if (seq_len == 0)
        return UINT32_MAX;
    const uint32_t waited = ticks_since_start() - seq_tick;
    return waited >= CALLER_ESC_TICKS ? 1 : CALLER_ESC_TICKS - waited;
}

int caller_sequence_step()
{
    for (;;) {
        const int b = caller_byte();
        if (b < 0)
            return ticks_since_start() - seq_tick >= CALLER_ESC_TICKS ? lone_esc() : 0;
        if (seq_len == SEQ_MAX) { // an overlong sequence: swallowed to its end
            if (b >= 0x20 && b <= 0x3F)
                continue;
            seq_len = 0;
            if (!is_final(static_cast<unsigned char>(b))) {
                const unsigned char after = static_cast<unsigned char>(b);
                give_back(&after, 1);
            }
            return -1;
        }
        seq[seq_len++] = static_cast<unsigned char>(b);
        const int k = match();
        if (k > 0) {
            seq_len = 0;
            scan_code = k * 256;
            return 13;
        }
        if (k == SWALLOW) {
            seq_len = 0;
            return -1;
        }
        if (k == NOT_A_KEY)
            return lone_esc();
    }
}

void caller_keys_reset()
{
    seq_len = 0;
    held_len = held_pos = 0;
    flushes_seen = rqueue_flushes;
}
