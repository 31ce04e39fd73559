// The keyboard: host key decoding, the BIOS key queue on 16h, the local break.
#include <gtest/gtest.h>

#include "platform/core/parts.h"
#include "platform/host/keydecode.h"
#include "platform/services/dos_console.h"
#include "tests/platform/test_video_fixture.h"

using namespace termtest;

namespace {

// Counts the calls to counting_break. A plain interrupt handler captures nothing, so the count
// lives here and the tests share it; each test that checks it sets it back to 0 first.
int breaks = 0;
void counting_break(REGS *) { ++breaks; }

// Every key word waiting, read with 01h and 00h as the door does.
std::vector<uint16_t> read_queue()
{
    // Peeks before each read because a read on an empty queue would wait for a key instead of
    // returning.
    std::vector<uint16_t> keys;
    for (;;) {
        REGS r{};
        r.h.ah = KBD_PEEK;
        r = call(INT_KEYBOARD, r);
        // The peek reports an empty queue through the zero flag; that is the only way out of the
        // loop.
        if (r.x.flags & FLAG_ZERO)
            return keys;
        uint16_t peeked = r.x.ax;
        // Cleared so that a read which left AX alone could not pass with the peeked word still in
        // it.
        r = REGS{};
        r.h.ah = KBD_READ;
        r = call(INT_KEYBOARD, r);
        // A peek must leave the key in the queue, so the read that follows has to return the same
        // word.
        EXPECT_EQ(r.x.ax, peeked);
        keys.push_back(r.x.ax);
    }
}

} // namespace

TEST(KeyDecode, HostBytesBecomePcKeyWords)
{
    struct Case {
        const char *bytes;
        std::vector<uint16_t> keys;
        // Defaults to 0, so only the rows that contain the break byte give a count.
        int breaks = 0;
    };
    // The high byte of a word is the scan code and the low byte the character: 'a' is 0x1E61, scan
    // code 1E and character 61. Some strings are split in two because a hex escape takes in every
    // hex digit after it: "\x1b" followed directly by "1" or "0" would be read as one longer
    // number. In "\x1b[3\rx" the CR cuts the sequence short, so the part before it is dropped
    // while CR and x still come through as keys.
    const Case cases[] = {
        // ordinary keys: scan code and character
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"z", {0x2C7A}},
        {"1", {0x0231}},
        {"0", {0x0B30}},
        {" ", {0x3920}},
        {"!", {0x0221}},
        {"/", {0x352F}},
        {"~", {0x297E}},
        {"\r", {0x1C0D}},
        {"\t", {0x0F09}},
        {"\x7f", {0x0E08}},
        {"\b", {0x0E08}},
        {"\x01", {0x1E01}},
        {"\x1a", {0x2C1A}},
        // Esc alone
        {"\x1b", {0x011B}},
        // function keys: xterm, VT220/rxvt, the Linux console, with modifiers
        {"\x1bOP", {0x3B00}},
        {"\x1bOQ", {0x3C00}},
        {"\x1bOR", {0x3D00}},
        {"\x1bOS", {0x3E00}},
        {"\x1b[11~", {0x3B00}},
        {"\x1b[14~", {0x3E00}},
        {"\x1b[15~", {0x3F00}},
        {"\x1b[17~", {0x4000}},
        {"\x1b[18~", {0x4100}},
        {"\x1b[19~", {0x4200}},
        {"\x1b[20~", {0x4300}},
        {"\x1b[21~", {0x4400}},
        {"\x1b[[A", {0x3B00}},
        {"\x1b[[E", {0x3F00}},
        {"\x1b[1;2P", {0x3B00}},
        {"\x1b[21;5~", {0x4400}},
        // Alt with letters and digits
        {"\x1bh", {0x2300}},
        {"\x1bH", {0x2300}},
        {"\x1bn", {0x3100}},
        {"\x1bx", {0x2D00}},
        {"\x1b"
         "1",
         {0x7800}},
        {"\x1b"
         "0",
         {0x8100}},
        // cursor and editing keys, extended: character 0
        {"\x1b[A", {0x4800}},
        {"\x1b[B", {0x5000}},
        {"\x1b[C", {0x4D00}},
        {"\x1b[D", {0x4B00}},
        {"\x1bOA", {0x4800}},
        {"\x1bOD", {0x4B00}},
        {"\x1b[1;5A", {0x4800}},
        {"\x1b[H", {0x4700}},
        {"\x1b[F", {0x4F00}},
        {"\x1bOH", {0x4700}},
        {"\x1b[1~", {0x4700}},
        {"\x1b[4~", {0x4F00}},
        {"\x1b[7~", {0x4700}},
        {"\x1b[8~", {0x4F00}},
        {"\x1b[5~", {0x4900}},
        {"\x1b[6~", {0x5100}},
        {"\x1b[2~", {0x5200}},
        {"\x1b[3~", {0x5300}},
        {"\x1b[Z", {0x0F00}},
        // UTF-8 into CP437, scan code 0
        {"\xC3\xA9", {0x0082}},
        {"\xC3\xBC", {0x0081}},
        {"\xE2\x96\x91", {0x00B0}},
        {"\xE2\x82\xAC", {}}, // no CP437 glyph
        {"\x80", {}},
        {"\xC3(", {0x0A28}},
        // sequences it does not know, and sequences cut short
        {"\x1b[200~", {}},
        {"\x1b[?1;2c", {}},
        {"\x1b[23~", {}},
        {"\x1bOj", {}},
        {"\x1b[", {0x011B, 0x1A5B}},
        {"\x1bO", {0x1800}},
        {"\x1b[1;", {}},
        // several in one go
        {"ab\x1b[Ac", {0x1E61, 0x3062, 0x4800, 0x2E63}},
        {"\x1b\x1b", {0x011B, 0x011B}},
        {"\x1b\x1b[A", {0x011B, 0x4800}},
        {"\x1b\r", {0x011B, 0x1C0D}},
        {"\x1b[3\rx", {0x1C0D, 0x2D78}},
        // the local break is no key
        {"a\x03"
         "b",
         {0x1E61, 0x3062},
         1},
        {"\x1b\x03", {0x011B}, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(k.bytes)));
        on_machine([&] {
            // Replaces the default handler, which would end the program instead of letting the
            // case go on.
            setvect(INT_BREAK, counting_break);
            breaks = 0;
            pc::push_host_keys(k.bytes);
            // The queue is read before the count is checked, because a break is acted on only at a
            // BIOS or DOS call and these reads are such calls.
            EXPECT_EQ(read_queue(), k.keys);
            EXPECT_EQ(breaks, k.breaks);
        });
    }
}

// The decoder on its own, with the times the bytes came.
TEST(KeyDecode, EscWaitsForTheRestOfASequence)
{
    struct Step {
        uint8_t byte; // 0: no byte, only expire(at)
        uint64_t at;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<uint16_t> keys;
    };
    // Every time in the table is a multiple or a neighbour of the wait, so the cases hold if its
    // length changes.
    const uint64_t W = pc::ESC_WAIT_US;
    // In the case with pieces, '[' at W/2 starts the wait again and moves its end to 1.5 W. The
    // expire at W - 1 therefore does nothing, and 'A' at 1.25 W still completes cursor up, 0x4800.
    // The late expire at 10 W shows that no stray Esc is left over.
    const Case cases[] = {
        {"Esc is no key while the wait lasts", {{0x1B, 0}, {0, W - 1}}, {}},
        {"... and is one when it is over", {{0x1B, 0}, {0, W}}, {0x011B}},
        {"a sequence in pieces within the wait",
         {{0x1B, 0}, {'[', W / 2}, {0, W - 1}, {'A', W + W / 4}, {0, 10 * W}},
         {0x4800}},
        {"a letter after the wait is no Alt", {{0x1B, 0}, {'x', W + 1}}, {0x011B, 0x2D78}},
        {"a letter within it is", {{0x1B, 0}, {'x', W - 1}}, {0x2D00}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint16_t> keys;
        pc::KeyDecoder dec([&](uint16_t w) { keys.push_back(w); }, [] {});
        for (const Step &s : k.steps) {
            // A late byte has to end the wait by itself: 'x' at W + 1 comes with no expire before
            // it and still gives Esc first, then a plain x.
            if (s.byte)
                dec.feed(s.byte, s.at);
            else
                dec.expire(s.at);
        }
        EXPECT_EQ(keys, k.keys);
    }
    // The deadline tells a caller when to call expire. It is UINT64_MAX while nothing is pending,
    // moves to W after the newest byte of an open sequence, and goes back once 'B' completes the
    // sequence.
    pc::KeyDecoder dec([](uint16_t) {}, [] {});
    EXPECT_EQ(dec.deadline(), UINT64_MAX);
    dec.feed(0x1B, 1000);
    EXPECT_EQ(dec.deadline(), 1000 + W);
    dec.feed('[', 2000);
    EXPECT_EQ(dec.deadline(), 2000 + W);
    dec.feed('B', 3000);
    EXPECT_EQ(dec.deadline(), UINT64_MAX);
}

TEST(KeyQueue, FifteenKeysWaitAndTheSixteenthIsLost)
{
    on_machine([] {
        // The words differ, 0x3B01 to 0x3B10, so the result shows that the newest key is dropped
        // and not the oldest.
        for (uint16_t k = 1; k <= 16; ++k)
            pc::push_key_word(static_cast<uint16_t>(0x3B00 + k));
        std::vector<uint16_t> want;
        for (uint16_t k = 1; k <= 15; ++k)
            want.push_back(static_cast<uint16_t>(0x3B00 + k));
        EXPECT_EQ(read_queue(), want);
        // A full queue must not stay blocked: once emptied, it takes keys again.
        pc::push_key_word(0x011B);
        EXPECT_EQ(read_queue(), std::vector<uint16_t>{0x011B});
    });
}

namespace {
// A key that comes later, as from the terminal.
struct LateKey : pc::EventSource {
    uint64_t at = 0;
    bool done = false;
    void service(uint64_t now) override
    {
        // Service may run later than the requested time, so this tests for at or after; done keeps
        // the key from being pushed twice.
        if (!done && now >= at) {
            done = true;
            pc::push_key_word(0x4400);
        }
    }
    // Names the moment the key is due, then UINT64_MAX once there is nothing more to deliver.
    uint64_t next_deadline() override { return done ? UINT64_MAX : at; }
};
} // namespace

TEST(KeyQueue, ReadWaitsForAKey)
{
    on_machine([] {
        LateKey late;
        late.at = pc::now_us() + 2000000;
        // Registers the address of a local, so it has to be removed again before the lambda
        // returns.
        pc::add_event_source(&late);
        REGS r{};
        r.h.ah = KBD_READ;
        r = call(INT_KEYBOARD, r);
        pc::remove_event_source(&late);
        EXPECT_EQ(r.x.ax, 0x4400);
        // Shows that the read really lasted until the key was due, two million microseconds after
        // the start.
        EXPECT_GE(pc::now_us(), late.at);
    });
}

TEST(KeyBreak, CtrlBreakWordIsTheBreakToo)
{
    on_machine([] {
        setvect(INT_BREAK, counting_break);
        breaks = 0;
        // The word 0x0000 stands for Ctrl-Break. It must raise the break without taking a place in
        // the queue, so the 'a' pushed after it is the first word read.
        pc::push_key_word(0x0000);
        pc::push_key_word(0x1E61);
        EXPECT_EQ(read_queue(), std::vector<uint16_t>{0x1E61});
        EXPECT_EQ(breaks, 1);
    });
}

TEST(KeyBreak, DefaultHandlerEndsTheProgramAtTheNextCall)
{
    struct Case {
        const char *name;
        uint8_t vector, ah;
    };
    const Case cases[] = {{"keyboard peek", INT_KEYBOARD, KBD_PEEK},
                          {"DOS output", INT_DOS, DOS_CHAR_OUT}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        bool went_on = false;
        // Each case needs a program run of its own, since the break ends it. The exit code then
        // has to be the break's and not the 0 returned at the end of the lambda.
        int code = scenario::run_inline(scenario::inline_config(), [&] {
            pc::push_host_keys("\x03");
            went_on = true; // the break waits for a BIOS or DOS call
            REGS r{};
            r.h.ah = k.ah;
            // The character that DOS output would print; the blank first cell checked below shows
            // that the break came before any output.
            r.h.dl = 'x';
            call(k.vector, r);
            // Reached only if the call returns. A true went_on afterwards therefore proves two
            // things: pushing the byte did not end the program, and the call did.
            went_on = false;
            return 0;
        });
        EXPECT_EQ(code, pc::BREAK_EXIT_CODE);
        EXPECT_TRUE(went_on);
        EXPECT_EQ(pc::screen_row_text(0)[0], ' ');
    }
}
