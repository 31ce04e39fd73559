// Input: the merge of the two keyboards, the caller's extended keys, the line
// editor, the word scanner, the prompts and the waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "door/console/console.h"
#include "door/io/io.h"
#include "door/io/timeacct.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/pc.h"
#include "tests/door/door_line.h"
#include "tests/support/scenario.h"
#include "tests/support/test_names.h"

namespace {

using namespace std::string_literals;
using scenario::caller_sends;
using scenario::reported;
using scenario::Result;
using scenario::sysop_key_word;

using door_line::repeat;
using door_line::wait_rx;

// Runs `body` with a caller on COM1 and the door's driver installed
// (graphics as given, mirror on); the script starts once the body has
// installed the port.
Result run_line(std::function<void()> body, std::vector<pc::ScriptStep> script = {}, int gfx = 1)
{
    door_line::Line line;
    line.graphics = gfx;
    // With driver_only the run calls install_port instead of open_port and sets min_left to 60, so
    // the time check cannot end the visit; it also means the hooks have to be set in the body
    // below.
    line.driver_only = true;
    // Puts an empty 20 ms step ahead of the script, so a first step with no wait of its own still
    // finds the port installed.
    line.settle_ms = 20;
    line.script = std::move(script);
    // The console above the input layer, hooked in as open_port does.
    return door_line::run(line, [body = std::move(body)] {
        // Both hooks are set before the body reads its first key; the tests that press F8 or a
        // handled sysop key depend on that.
        sysop_key_hook = sysop_key;
        status_redraw_hook = refresh_status;
        body();
    });
}

void report_cmdline() { scenario::report("cmdline", std::string(cmdline)); }

// ---- Caller's keys --------------------------------------------------------------------------

struct GetbyteCase {
    const char *name;
    // A std::string, not a char pointer, because a case may hold NUL bytes; such literals need the
    // s suffix to keep their full length.
    std::string bytes;
    // One entry per call, and 0 stands for a call that took a byte but has no key to give yet.
    std::vector<int> keys; // sio_getbyte results, in order
    long scan;             // scan_code after the last
};

// A NUL opens an extended key: the call that takes it gives 0, and the scan code then gives 13
// with the code in the high byte of scan_code, so 48h becomes 0x4800. A 0Eh after the NUL is
// passed over at the cost of one more 0, which is why NUL, 0Eh, 0Eh, 3Bh reads as 0, 0, 0, 13.
// Without a NUL before it, 0Eh is an ordinary key.
const GetbyteCase CallerBytesAndExtendedKeys_cases[] = {
    {"NUL then scan code", "\0\x48"s, {0, 13}, 0x4800},
    {"NUL, 0Eh, scan code", "\0\x0E\x48"s, {0, 0, 13}, 0x4800},
    {"lone 0Eh is a key", "\x0E"s, {0x0E}, 0},
    {"scan code 0Eh after NUL is skipped, then F1", "\0\x0E\x0E\x3B"s, {0, 0, 0, 13}, 0x3B00},
    {"high byte", "\xE9"s, {0xE9}, 0},
    {"plain letter", "q", {'q'}, 0},
};

class CallerBytesAndExtendedKeys : public ::testing::TestWithParam<GetbyteCase> {};

TEST_P(CallerBytesAndExtendedKeys, Case)
{
    const GetbyteCase &c = GetParam();
    Result r = run_line([&] {
        // Cleared first, because the cases without an extended key expect to find 0 here
        // afterwards.
        scan_code = 0;
        pc::caller_send(c.bytes);
        // The whole input has to be queued before the first read; otherwise an extra 0 for
        // "nothing there yet" could slip into the results.
        wait_rx(static_cast<int>(c.bytes.size()));
        std::string got;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            got += std::to_string(sio_getbyte()) + ",";
            // A wrong source adds text to the result, so the expected string needs only the
            // numbers: "0,13," would become "0,source1,13,". The check also covers calls that
            // return 0, so taking the NUL alone must already mark the caller as the source.
            if (key_source != 2)
                got += "source" + std::to_string(key_source) + ",";
            // local_ext_key belongs to the local keyboard; an extended key from the caller must
            // leave it 0.
            if (local_ext_key != 0)
                got += "ext,";
        }
        scenario::report("got", got);
        scenario::report("scan", scan_code);
        // Must be 0 at the end, or the next byte would be taken for the scan code of an extended
        // key.
        scenario::report("pending", nul_pending);
    });
    std::string want;
    for (int k : c.keys)
        want += std::to_string(k) + ",";
    EXPECT_EQ(reported(r, "got"), want);
    EXPECT_EQ(scenario::reported_long(r, "scan"), c.scan);
    EXPECT_EQ(scenario::reported_long(r, "pending"), 0);
}

INSTANTIATE_TEST_SUITE_P(InputKeys, CallerBytesAndExtendedKeys,
                         ::testing::ValuesIn(CallerBytesAndExtendedKeys_cases),
                         test_names::case_name);

// Reads keys from the caller until `n` came or the wait for a sequence's
// rest has long run out; each as its value, extended keys as 13:SCAN.
std::string caller_keys(size_t n)
{
    std::string got;
    size_t keys = 0;
    // The callers that ask for 16 keys get at most 8 from their bytes, so this deadline is what
    // ends their loop. Asking for more than expected also brings surplus keys to light.
    uint32_t until = ticks_since_start() + 20;
    while (keys < n && ticks_since_start() < until) {
        int k = sio_getbyte();
        // 0 can mean an empty queue or a sequence still being collected, so it is neither counted
        // nor recorded.
        if (k == 0)
            continue;
        char text[16];
        // Enter and extended keys both read as 13 and only scan_code tells them apart. The plain
        // 13 expected after a broken sequence therefore also needs scan_code to be 0 for an
        // ordinary key.
        if (k == 13 && scan_code != 0)
            std::snprintf(text, sizeof text, "13:%04X,", static_cast<unsigned>(scan_code));
        else
            std::snprintf(text, sizeof text, "%d,", k);
        got += text;
        keys++;
    }
    return got;
}

struct CallerCursorKeySequencesCase {
    const char *name;
    std::string bytes; // arriving together
    const char *keys;
};
// Modifiers are dropped, so ESC [ 1 ; 5 C is the plain right arrow, 4D00. A complete but unknown
// sequence yields nothing: of ESC O x q only q (113) is left. A short sequence broken by Enter
// comes back byte by byte as 27, 91, 13, whereas the long one that starts with ESC [ ? is lost up
// to the Enter that breaks it, and only 13 is delivered.
const CallerCursorKeySequencesCase CallerCursorKeySequences_cases[] = {
    {"ESC [ A-D", "\x1b[A\x1b[B\x1b[C\x1b[D", "13:4800,13:5000,13:4D00,13:4B00,"},
    {"ESC O A-D", "\x1bOA\x1bOB\x1bOC\x1bOD", "13:4800,13:5000,13:4D00,13:4B00,"},
    {"with a modifier", "\x1b[1;5C\x1b[1;2A", "13:4D00,13:4800,"},
    {"Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     "13:4700,13:4F00,13:4700,13:4F00,13:4700,13:4F00,13:4700,13:4F00,"},
    {"Ins, Del, PgUp, PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "13:5200,13:5300,13:4900,13:5100,"},
    {"F1 to F4", "\x1bOP\x1bOS", "13:3B00,13:3E00,"},
    {"unknown sequences are swallowed", "\x1b[15~\x1b[200~\x1bOxq\x1b[Z", "113,"},
    {"Esc and a letter typed together", "\x1bn", "27,110,"},
    {"two Escs, then a cursor key", "\x1b\x1b[D", "27,13:4B00,"},
    {"broken sequence gives its bytes back", "\x1b[\r", "27,91,13,"},
    {"long sequences are swallowed too", "\x1b[1;2;3;4;5~\x1b[<0;12;5Mk\x1b[?1;2;3;4;5\r",
     "107,13,"},
    {"lone Esc", "\x1b", "27,"},
    {"Esc and bracket with nothing after them", "\x1b[", "27,91,"},
    {"NUL and scan code still work", "\0\x48\x1b[D"s, "13:4800,13:4B00,"},
};

class CallerCursorKeySequences : public ::testing::TestWithParam<CallerCursorKeySequencesCase> {};

TEST_P(CallerCursorKeySequences, Case)
{
    const CallerCursorKeySequencesCase &c = GetParam();
    Result r = run_line([&] {
        pc::caller_send(c.bytes);
        wait_rx(static_cast<int>(c.bytes.size()));
        scenario::report("keys", caller_keys(16));
        // A key put together from a sequence still counts as the caller's, source 2.
        scenario::report("source", key_source);
    });
    // The comparison gives an empty string when both values agree, otherwise text that shows up in
    // the failure.
    EXPECT_EQ(scenario::mismatches(r, {{"keys", c.keys}, {"source", 2}}), "");
}

INSTANTIATE_TEST_SUITE_P(InputKeys, CallerCursorKeySequences,
                         ::testing::ValuesIn(CallerCursorKeySequences_cases),
                         test_names::case_name);

// The rest of a sequence must follow its ESC promptly: a late rest is
// plain keys, an ESC alone becomes Esc once the wait is over.
TEST(InputKeys, CallerEscWaitsBrieflyForTheRest)
{
    Result r = run_line([] {
        pc::caller_send("\x1b");
        wait_rx(1);
        uint32_t sent = ticks_since_start();
        // An ESC on its own gives 0 at first, because it may be the start of a cursor key.
        scenario::report("at_once", sio_getbyte());
        // 20 ms is short enough for the rest to count as prompt, so ESC and the later [D join into
        // one left arrow, 13:4B00.
        delay(20);
        pc::caller_send("[D");
        wait_rx(2);
        scenario::report("prompt_rest", caller_keys(1));

        pc::caller_send("\x1b");
        wait_rx(1);
        // Taken after the ESC has arrived, so the tick count covers the wait for the rest and not
        // the transmission.
        sent = ticks_since_start();
        int k = 0;
        // Polls until the held ESC is given up as a plain 27; the number of ticks this took is
        // checked below.
        while (k == 0)
            k = sio_getbyte();
        scenario::report("lone", k);
        scenario::report("ticks", static_cast<long>(ticks_since_start() - sent));
        pc::caller_send("[D");
        wait_rx(2);
        // The Esc has been delivered by now, so the same two bytes that made a cursor key above
        // are read as '[' (91) and 'D' (68).
        scenario::report("late_rest", caller_keys(2));

        pc::caller_send("\x1b[");
        wait_rx(2);
        flush_RQUEUE(); // a flush forgets a pending sequence too
        pc::caller_send("x");
        wait_rx(1);
        // The first key after the flush has to be x (120), with no 27 or 91 from the discarded
        // bytes ahead of it.
        scenario::report("after_flush", caller_keys(1));
    });
    EXPECT_EQ(scenario::reported_long(r, "at_once"), 0);
    EXPECT_EQ(reported(r, "prompt_rest"), "13:4B00,");
    EXPECT_EQ(scenario::reported_long(r, "lone"), 27);
    long ticks = scenario::reported_long(r, "ticks");
    // A range, since a wait counted in whole ticks can differ by one depending on where within a
    // tick it began.
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 3);
    EXPECT_EQ(scenario::mismatches(r, {{"late_rest", "91,68,"}, {"after_flush", "120,"}}), "");
}

TEST(InputKeys, NulAndScanCodeInSeparateCalls)
{
    Result r = run_line([] {
        // The s suffix matters: a plain "\0" would convert to an empty string and nothing would be
        // sent.
        pc::caller_send("\0"s);
        wait_rx(1);
        scenario::report("first", sio_getbyte());
        // A call that finds the queue empty must not forget the NUL. If it did, the 44h sent next
        // would be read as the letter D (68) instead of 13 with scan code 0x4400.
        scenario::report("empty", sio_getbyte());
        pc::caller_send("\x44"s);
        wait_rx(1);
        scenario::report("second", sio_getbyte());
        scenario::report("scan", scan_code);
    });
    EXPECT_EQ(scenario::reported_long(r, "first"), 0);
    EXPECT_EQ(scenario::reported_long(r, "empty"), 0);
    EXPECT_EQ(scenario::reported_long(r, "second"), 13);
    EXPECT_EQ(scenario::reported_long(r, "scan"), 0x4400);
}

TEST(InputKeys, LocalFirstThenCallerThenNone)
{
    Result r = run_line([] {
        pc::caller_send("c");
        wait_rx(1);
        // Pushed after the caller's c is already queued, yet it must be read first. In a key word
        // the low byte is the character and the high byte the scan code, so 0x266C gives 6Ch, 108.
        // The three reads then give 108 from source 1, 99 from source 2, and 0 with source 0.
        pc::push_key_word(0x266C); // 'l'
        std::string got;
        for (int i = 0; i < 3; ++i) {
            int k = inkey();
            got += std::to_string(k) + "/" + std::to_string(key_source) + ",";
        }
        scenario::report("got", got);
    });
    EXPECT_EQ(reported(r, "got"), "108/1,99/2,0/0,");
}

TEST(InputKeys, ExtendedKeysLocalAndRemote)
{
    Result r = run_line([] {
        // A low byte of 0 marks an extended key; inkey turns it into 13, sets local_ext_key and
        // keeps the whole word in scan_code.
        pc::push_key_word(0x4400); // F10 at the local keyboard
        int k = inkey();
        scenario::report("local_key", k);
        scenario::report("local_ext", local_ext_key);
        scenario::report("local_scan", scan_code);
        pc::caller_send("\0\x48"s);
        wait_rx(2);
        // Takes the NUL only, so its result is dropped; the key itself comes with the next call.
        inkey();
        k = inkey();
        scenario::report("remote_key", k);
        // Back to 0 after the F10 above set it to 1, so a caller's cursor key is not mistaken for
        // a local function key.
        scenario::report("remote_ext", local_ext_key);
        scenario::report("remote_scan", scan_code);
        scenario::report("remote_source", key_source);
    });
    EXPECT_EQ(scenario::reported_long(r, "local_key"), 13);
    EXPECT_EQ(scenario::reported_long(r, "local_ext"), 1);
    EXPECT_EQ(scenario::reported_long(r, "local_scan"), 0x4400);
    EXPECT_EQ(scenario::reported_long(r, "remote_key"), 13);
    EXPECT_EQ(scenario::reported_long(r, "remote_ext"), 0);
    EXPECT_EQ(scenario::reported_long(r, "remote_scan"), 0x4800);
    EXPECT_EQ(scenario::reported_long(r, "remote_source"), 2);
}

TEST(InputKeys, NothingWaitingLeavesKeySource)
{
    Result r = run_line([] {
        // Each reader starts from the value the other one would set, 2 before getkey and 1 before
        // sio_getbyte, so a stray write would show. Only inkey resets the source to 0 when no key
        // is waiting.
        key_source = 2;
        scenario::report("getkey", getkey());
        scenario::report("after_getkey", key_source);
        key_source = 1;
        scenario::report("sio", sio_getbyte());
        scenario::report("after_sio", key_source);
        key_source = 2;
        inkey();
        scenario::report("after_inkey", key_source);
        pc::caller_send("x");
        wait_rx(1);
        // getkey looks at the local keyboard alone, so it gives 0 although a byte from the caller
        // is queued.
        scenario::report("getkey_ignores_caller", getkey());
    });
    EXPECT_EQ(scenario::reported_long(r, "getkey"), 0);
    EXPECT_EQ(scenario::reported_long(r, "after_getkey"), 2);
    EXPECT_EQ(scenario::reported_long(r, "sio"), 0);
    EXPECT_EQ(scenario::reported_long(r, "after_sio"), 1);
    EXPECT_EQ(scenario::reported_long(r, "after_inkey"), 0);
    EXPECT_EQ(scenario::reported_long(r, "getkey_ignores_caller"), 0);
}

// ---- Line editor ------------------------------------------------------------------------------

struct EditCase {
    const char *name;
    std::string typed; // by the caller
    // The most characters the line may hold, without the terminator; the buffer needs size + 1
    // bytes.
    int size;
    std::string line; // buf afterwards
    std::string echo; // what the caller received
};

// With size 3, ABC, backspace, D, E goes like this: the backspace drops C and echoes "\b \b", D
// takes its place, and E finds the line full and only rings, leaving ABD. Enter is not echoed. The
// literal with \x01 is split before the C because C is a hex digit and would be read as part of
// the escape. In the last case the extended key ends the line, so Z is never stored.
const EditCase Editing_cases[] = {
    {"backspace after AB", "AB\b\r", 10, "A", "AB\b \b"},
    {"backspace on empty line", "\b\bX\r", 10, "X", "X"},
    {"controls and high bytes ignored",
     "A\tB\x1b\x80\xff\x01"
     "C\r",
     10, "ABC", "ABC"},
    {"DEL is stored", "A\x7f\r", 10, "A\x7f", "A\x7f"},
    {"full line rings", "ABCD\r", 3, "ABC", "ABC\a"},
    {"room again after backspace", "ABC\bDE\r", 3, "ABD", "ABC\b \bD\a"},
    {"Enter alone", "\r", 10, "", ""},
    {"caller's extended key ends the line", "AB\0\x48Z\r"s, 10, "AB", "AB"},
};

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, Case)
{
    const EditCase &c = GetParam();
    Result r = run_line(
        [&] {
            char buf[16];
            // Filled with a nonzero byte so that cleared bytes and untouched bytes can be told
            // apart.
            std::memset(buf, 'x', sizeof buf);
            input(buf, c.size);
            scenario::report("line", std::string(buf));
            // The terminator and the rest up to size + 1 bytes are cleared.
            int dirty = 0;
            // For "A" with size 10 this checks buf[1] to buf[10]; stale characters behind the
            // terminator would be counted.
            for (int i = static_cast<int>(std::strlen(buf)); i <= c.size; ++i)
                dirty += buf[i] != 0;
            scenario::report("dirty", dirty);
            // The first byte past size + 1 must keep its filler. The largest size used is 10, so
            // buf[11] is still inside the 16 bytes.
            scenario::report("beyond", buf[c.size + 1] == 'x');
        },
        {caller_sends(c.typed)});
    EXPECT_EQ(reported(r, "line"), c.line);
    EXPECT_EQ(scenario::reported_long(r, "dirty"), 0);
    EXPECT_EQ(scenario::reported_long(r, "beyond"), 1);
    EXPECT_EQ(r.caller, c.echo);
}

INSTANTIATE_TEST_SUITE_P(InputEditor, Editing, ::testing::ValuesIn(Editing_cases),
                         test_names::case_name);

TEST(InputEditor, CmdlineTakes128CharactersAndRingsOnThe129th)
{
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), d(8, 'd');
    // The second argument holds a piece back until the caller has received that text, so each
    // block of 40 waits for the echo of the one before. 40 + 40 + 40 + 8 fills the 128 places; e
    // and f are then refused with one bell each.
    Result r = run_line(
        [] {
            get_cmdline();
            report_cmdline();
        },
        {caller_sends(a), caller_sends(b, a), caller_sends(c, b), caller_sends(d + "ef\r", c)});
    // cmdline ends up in upper case, while the echo keeps the case that was typed.
    std::string upper =
        std::string(40, 'A') + std::string(40, 'B') + std::string(40, 'C') + std::string(8, 'D');
    EXPECT_EQ(reported(r, "cmdline"), upper);
    EXPECT_EQ(r.caller, a + b + c + d + "\a\a");
}

TEST(InputEditor, LocalKeysAreEchoedToBothSides)
{
    Result r = run_line(
        [] {
            set_r_c(4, 1);
            char buf[8];
            input(buf, 7);
            scenario::report("line", std::string(buf));
        },
        {sysop_key_word(0x2368), sysop_key_word(0x1769), sysop_key_word(0x1C0D)});
    // The key words carry 68h, 69h and 0Dh in their low bytes: h, i and Enter.
    EXPECT_EQ(reported(r, "line"), "hi");
    EXPECT_EQ(r.caller, "hi");
    // set_r_c counts rows from 1 and row() from 0, so row 4 is read back as row(3). The space
    // after "hi" shows that Enter put nothing on the screen.
    EXPECT_EQ(r.row(3).substr(0, 3), "hi ");
}

TEST(InputEditor, DumpUserEndsTheLineWithWhatWasTyped)
{
    Result r = run_line(
        [] {
            char buf[8];
            input(buf, 7);
            scenario::report("line", std::string(buf));
        },
        {caller_sends("ab"), scenario::hangup("ab")});
    EXPECT_EQ(reported(r, "line"), "ab");
}

TEST(InputEditor, UnknownLocalFunctionKeyEndsTheLine)
{
    Result r = run_line(
        [] {
            // input is called directly, so the text stays "ab" as typed; get_cmdline would have
            // given "AB".
            input(cmdline, 128);
            report_cmdline();
            // This flag, with scan_code, lets a caller of input tell a line ended by a function
            // key from one ended by Enter.
            scenario::report("ext", local_ext_key);
            scenario::report("scan", scan_code);
        },
        {caller_sends("ab"), sysop_key_word(0x3B00, "ab")}); // F1: no sysop key
    EXPECT_EQ(scenario::mismatches(r, {{"cmdline", "ab"}, {"ext", 1}, {"scan", 0x3B00}}), "");
}

TEST(InputEditor, AnswerIsReadAgainAfterAnUnknownFunctionKey)
{
    Result r = run_line(
        [] {
            get_answer();
            report_cmdline();
        },
        {caller_sends("ab"), sysop_key_word(0x3B00, "ab"), caller_sends("ok\r", "", 200)});
    EXPECT_EQ(reported(r, "cmdline"), "OK");
    // The first attempt is dropped from cmdline but not erased at the caller's end, so both echoes
    // stand side by side.
    EXPECT_EQ(r.caller, "abok");
}

TEST(InputEditor, SysopExitKeyDuringAnAnswerReturns)
{
    Result r = run_line(
        [] {
            // The key sets DUMP_USER, which has to stop get_answer from reading again as it does
            // after F1; no further input comes, so another read would wait on.
            get_answer();
            report_cmdline();
            scenario::report("dump", DUMP_USER);
            scenario::report("sysop_exit", sysop_exit);
        },
        {caller_sends("ab"), sysop_key_word(0x4200, "ab")}); // F8
    EXPECT_EQ(scenario::mismatches(r, {{"cmdline", "AB"}, {"dump", 1}, {"sysop_exit", 1}}), "");
}

TEST(InputEditor, RawCommandLineErasesPromptAndEcho)
{
    Result r = run_line(
        [] {
            // The 5 is the width of a prompt to erase along with the echo: 5 + 4 typed characters
            // make the 9 erasures expected below. The body prints no such prompt, so only the
            // erasures appear.
            get_cmdline_raw(5);
            report_cmdline();
        },
        {caller_sends("ab c\r")});
    EXPECT_EQ(reported(r, "cmdline"), "AB C");
    EXPECT_EQ(r.caller, "ab c" + repeat("\b \b", 9));
}

// ---- Word scanner ------------------------------------------------------------------------------

struct WordsCase {
    std::string typed;
    std::string words; // each word followed by '|', then "0" for the end
};

// Blanks and semicolons both separate words, and a run of them counts as one separator. So ";;  x
// ;y;" gives X and Y with no empty words between or after them.
const WordsCase Scanner_cases[] = {
    {"B 3;NS\r", "B|3|NS|0"},
    {"b 3 ns\r", "B|3|NS|0"},
    {";;  x ;y;\r", "X|Y|0"},
    {"   \r", "0"},
    {"\r", "0"},
    {"one\r", "ONE|0"},
};

class Scanner : public ::testing::TestWithParam<WordsCase> {};

TEST_P(Scanner, Case)
{
    const WordsCase &c = GetParam();
    Result r = run_line(
        [] {
            get_cmdline();
            std::string got;
            while (get_nextpar())
                got += std::string(par) + "|";
            got += "0";
            scenario::report("words", got);
            // Asking again after the end must keep giving 0, with par_state back at 0 and the line
            // emptied, so that old words cannot be scanned twice.
            scenario::report("again", get_nextpar());
            scenario::report("state", par_state);
            scenario::report("first", cmdline[0]);
        },
        {caller_sends(c.typed)});
    EXPECT_EQ(reported(r, "words"), c.words);
    EXPECT_EQ(scenario::reported_long(r, "again"), 0);
    EXPECT_EQ(scenario::reported_long(r, "state"), 0);
    EXPECT_EQ(scenario::reported_long(r, "first"), 0);
}

INSTANTIATE_TEST_SUITE_P(InputWords, Scanner, ::testing::ValuesIn(Scanner_cases),
                         test_names::case_name);

TEST(InputWords, LineIsMarkedWhileWordsRemainAndParKeptWhenEmpty)
{
    Result r = run_line([] {
        std::strcpy(cmdline, "AB CD");
        // 0 makes the next get_nextpar start at the beginning of a new line.
        par_state = 0;
        get_nextpar();
        // While words remain, the first byte of the line is overwritten with 1, so cmdline no
        // longer reads as the text that was typed.
        scenario::report("first_byte", cmdline[0]);
        scenario::report("par", std::string(par));
        get_nextpar();
        // The second call takes CD and this one meets the end; the marker put into par next must
        // then survive one more call.
        get_nextpar();
        std::strcpy(par, "kept");
        scenario::report("empty_result", get_nextpar());
        scenario::report("kept", std::string(par));
    });
    EXPECT_EQ(scenario::reported_long(r, "first_byte"), 1);
    EXPECT_EQ(reported(r, "par"), "AB");
    EXPECT_EQ(scenario::reported_long(r, "empty_result"), 0);
    EXPECT_EQ(reported(r, "kept"), "kept");
}

// A word of 128 characters fills cmdline; par holds 127 and its terminator.
TEST(InputWords, OverlongWordIsCutToFitPar)
{
    Result r = run_line([] {
        std::memset(cmdline, 'W', 128);
        cmdline[128] = 0;
        // No zero byte is left in par, so the length of 127 can only come from a terminator the
        // scanner wrote itself.
        std::memset(par, 'p', sizeof par);
        par_state = 0;
        scenario::report("found", get_nextpar());
        scenario::report("len", static_cast<long>(strnlen(par, sizeof par)));
        // The character cut off must not turn up as a second word of its own.
        scenario::report("next", get_nextpar());
    });
    EXPECT_EQ(scenario::reported_long(r, "found"), 1);
    EXPECT_EQ(scenario::reported_long(r, "len"), 127);
    EXPECT_EQ(scenario::reported_long(r, "next"), 0);
}

// ---- Prompts
// --------------------------------------------------------------------------------------

const std::string YELLOW = "\x1b[1;33;40m", LGREEN = "\x1b[1;32;40m", GREY = "\x1b[0;37;40m";

enum class Ask { Def, Defn, Defen, DefynYes, DefynNo };

struct PromptCase {
    const char *name;
    Ask ask;
    // What the caller receives before typing, colour codes included.
    std::string sent;
};

// get_defn is the odd one: its "(Enter=none)? " comes after the hint and after the colour has been
// put back, so it shows in grey.
const PromptCase QuestionHintAndRestoredColour_cases[] = {
    {"get_def", Ask::Def, YELLOW + "Q? " + LGREEN + "[h] " + GREY},
    {"get_defn", Ask::Defn, YELLOW + "Q? " + LGREEN + "[h] " + GREY + "(Enter=none)? "},
    {"get_defen", Ask::Defen, YELLOW + "Q? " + LGREEN + "(Enter=none)? " + GREY},
    {"get_defyn yes", Ask::DefynYes, YELLOW + "Q? " + LGREEN + "(Enter=yes) " + GREY},
    {"get_defyn no", Ask::DefynNo, YELLOW + "Q? " + LGREEN + "(Enter=no) " + GREY},
};

class QuestionHintAndRestoredColour : public ::testing::TestWithParam<PromptCase> {};

TEST_P(QuestionHintAndRestoredColour, Case)
{
    const PromptCase &c = GetParam();
    Result r = run_line(
        [&] {
            switch (c.ask) {
            case Ask::Def: get_def("Q? ", "[h] "); break;
            case Ask::Defn: get_defn("Q? ", "[h] "); break;
            case Ask::Defen: get_defen("Q? "); break;
            case Ask::DefynYes: get_defyn("Q? ", 1); break;
            case Ask::DefynNo: get_defyn("Q? ", 0); break;
            }
            report_cmdline();
            scenario::report("attr", get_attr());
        },
        {caller_sends("y\r", "? ")});
    EXPECT_EQ(r.caller, c.sent + "y");
    EXPECT_EQ(reported(r, "cmdline"), "Y");
    EXPECT_EQ(scenario::reported_long(r, "attr"), 7);
}

INSTANTIATE_TEST_SUITE_P(InputPrompts, QuestionHintAndRestoredColour,
                         ::testing::ValuesIn(QuestionHintAndRestoredColour_cases),
                         test_names::case_name);

TEST(InputPrompts, PromptRestoresTheColourInForce)
{
    Result r = run_line([] {
        // Any attribute other than the usual 7 will do: attribute 3 is sent as 0;36;40, and the
        // same code has to follow the prompt.
        color(3);
        prompt_def("a", "b");
        scenario::report("attr", get_attr());
    });
    EXPECT_EQ(r.caller, "\x1b[0;36;40m" + YELLOW + "a" + LGREEN + "b" + "\x1b[0;36;40m");
    EXPECT_EQ(scenario::reported_long(r, "attr"), 3);
}

struct MoreCase {
    std::string answer;
    long result;
};

// 0 means no more stops, 1 go on and 2 stop. NS counts as soon as the answer begins with it, so
// NSX gives 0, but "N S" is a plain N and gives 2. Leading blanks and letter case do not matter,
// and an answer that does not begin with N means go on.
const MoreCase NomoreAnswers_cases[] = {
    {"NS", 0}, {"NSX", 0}, {"ns", 0}, {"", 1},    {"Y", 1},
    {"X", 1},  {"N", 2},   {"NO", 2}, {"N S", 2}, {" n", 2},
};

class NomoreAnswers : public ::testing::TestWithParam<MoreCase> {};

TEST_P(NomoreAnswers, Case)
{
    const MoreCase &c = GetParam();
    Result r = run_line([] { scenario::report("more", nomore()); },
                        {caller_sends(c.answer + "\r", "nonstop? ")});
    EXPECT_EQ(scenario::reported_long(r, "more"), c.result);
    const std::string prompt =
        YELLOW + "More: " + LGREEN + " (Enter) or (Y)es, (N)o, (NS)nonstop? " + GREY;
    // The erasure covers the answer plus a fixed 61 steps, so NS gives 63 and an empty answer 61.
    EXPECT_EQ(r.caller,
              prompt + c.answer + repeat("\b \b", static_cast<int>(c.answer.size()) + 61));
}

INSTANTIATE_TEST_SUITE_P(InputPrompts, NomoreAnswers, ::testing::ValuesIn(NomoreAnswers_cases),
                         test_names::case_name);

TEST(InputPrompts, NomoreStopsOnCtrlK)
{
    Result r = run_line(
        [] {
            // Switched on around the prompt only. The Ctrl-K must decide the result: the Y sent
            // 100 ms later would have given 1.
            CtrlK_ON();
            scenario::report("more", nomore());
            CtrlK_OFF();
        },
        {caller_sends("\x0b", "nonstop? "), caller_sends("Y\r", "", 100)});
    EXPECT_EQ(scenario::reported_long(r, "more"), 2);
}

// ---- Waits
// ----------------------------------------------------------------------------------------

TEST(InputWaits, WaitKeypressReturnsOneWhenDumpUserIsSet)
{
    Result r = run_line([] {
        // No key is sent in this test, so the wait can only end because the flag is already set.
        DUMP_USER = 1;
        scenario::report("key", wait_keypress());
    });
    EXPECT_EQ(scenario::reported_long(r, "key"), 1);
}

TEST(InputWaits, WaitKeypressReturnsOneOnHangup)
{
    Result r =
        run_line([] { scenario::report("key", wait_keypress()); }, {scenario::hangup("", 100)});
    EXPECT_EQ(scenario::reported_long(r, "key"), 1);
}

struct WaitCase {
    const char *name;
    std::vector<pc::ScriptStep> script;
    long key;
    long source;
};

// A local function key that nobody handles comes back as 1, the same value a hangup gives, while
// the caller's extended key is 13. The handled one, 0x2300, never reaches the waiting code, which
// goes on to the z sent after it.
const WaitCase WaitKeypressKeys_cases[] = {
    {"caller letter", {caller_sends("x", "", 50)}, 'x', 2},
    {"caller extended key", {caller_sends("\0\x48"s, "", 50)}, 13, 2},
    {"local letter", {sysop_key_word(0x1071, "", 50)}, 'q', 1},
    {"local function key that is no sysop key", {sysop_key_word(0x3B00, "", 50)}, 1, 1},
    {"handled sysop key is skipped",
     {sysop_key_word(0x2300, "", 50), caller_sends("z", "", 100)},
     'z',
     2},
};

class WaitKeypressKeys : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitKeypressKeys, Case)
{
    const WaitCase &c = GetParam();
    Result r = run_line(
        [] {
            scenario::report("key", wait_keypress());
            scenario::report("source", key_source);
        },
        c.script);
    EXPECT_EQ(scenario::reported_long(r, "key"), c.key);
    EXPECT_EQ(scenario::reported_long(r, "source"), c.source);
}

INSTANTIATE_TEST_SUITE_P(InputWaits, WaitKeypressKeys, ::testing::ValuesIn(WaitKeypressKeys_cases),
                         test_names::case_name);

TEST(InputWaits, CheckKeypressConsumesTheKey)
{
    Result r = run_line([] {
        pc::caller_send("AB");
        wait_rx(2);
        scenario::report("match", check_keypress('A'));
        // Reads the B: a key that does not match is used up as well, so the next call finds
        // nothing.
        scenario::report("mismatch", check_keypress('A'));
        scenario::report("none", check_keypress('A'));
        // "No key" is 0 inside the input layer, and must not count as a match when 0 is the key
        // asked for.
        scenario::report("none_zero", check_keypress(0));
        pc::push_key_word(0x3B00);
        // F1 reads as 13 like Enter, so the extended flag has to rule it out. It is still
        // consumed, which lets check_CR find the real Enter behind it.
        scenario::report("fkey", check_keypress(13));
        pc::push_key_word(0x1C0D);
        scenario::report("cr", check_CR());
    });
    EXPECT_EQ(scenario::reported_long(r, "match"), 1);
    EXPECT_EQ(scenario::reported_long(r, "mismatch"), 0);
    EXPECT_EQ(scenario::reported_long(r, "none"), 0);
    EXPECT_EQ(scenario::reported_long(r, "none_zero"), 0);
    EXPECT_EQ(scenario::reported_long(r, "fkey"), 0);
    EXPECT_EQ(scenario::reported_long(r, "cr"), 1);
}

TEST(InputWaits, CheckCtrlK)
{
    Result r = run_line([] {
        pc::caller_send("\x0b");
        // The flag is raised as the byte arrives, without any read by the body; the loop gives it
        // up to 200 ms.
        for (int i = 0; i < 100 && !ctrlk_received; ++i)
            delay(2);
        scenario::report("flag_set_any_key", check_CTRL_K());
        // Cleared by hand so that the two checks below do not rest on the caller's Ctrl-K.
        ctrlk_received = 0;
        scenario::report("nothing", check_CTRL_K());
        pc::push_key_word(0x250B); // Ctrl-K at the local keyboard
        scenario::report("local_ctrl_k", check_CTRL_K());
    });
    EXPECT_EQ(scenario::reported_long(r, "flag_set_any_key"), 1);
    EXPECT_EQ(scenario::reported_long(r, "nothing"), 0);
    EXPECT_EQ(scenario::reported_long(r, "local_ctrl_k"), 1);
}

struct EnterCase {
    int gfx;
    std::string erase;
};

// Both forms blank one cell and end one column further left: the space moves right by one, then
// the cursor goes back two, by an escape code with graphics or two backspaces without.
const EnterCase ForceEnterWaitsForEnterAndErasesItsPrompt_cases[] = {{1, " \x1b[2D"}, {0, " \b\b"}};

class ForceEnterWaitsForEnterAndErasesItsPrompt : public ::testing::TestWithParam<EnterCase> {};

TEST_P(ForceEnterWaitsForEnterAndErasesItsPrompt, Case)
{
    const EnterCase &c = GetParam();
    Result r = run_line([] { force_enter(); },
                        {caller_sends("x", "continue: "), caller_sends("\r", "", 50)}, c.gfx);
    // The prompt is 28 characters long and is erased in as many steps. The x sent first is neither
    // echoed nor taken as Enter.
    EXPECT_EQ(r.caller, " Press (Enter) to continue: " + repeat(c.erase, 28));
}

INSTANTIATE_TEST_SUITE_P(InputWaits, ForceEnterWaitsForEnterAndErasesItsPrompt,
                         ::testing::ValuesIn(ForceEnterWaitsForEnterAndErasesItsPrompt_cases),
                         test_names::case_name);

TEST(InputWaits, ForceEnterLeavesOnDumpUser)
{
    Result r = run_line(
        [] {
            force_enter();
            // Reaching this line is the test: without an Enter, force_enter can return only
            // because of the hangup.
            scenario::report("done", 1);
        },
        {scenario::hangup("continue: ", 50)});
    EXPECT_EQ(scenario::reported_long(r, "done"), 1);
}

} // namespace
