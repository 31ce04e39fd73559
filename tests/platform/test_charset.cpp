// The caller's character set: CP437 to UTF-8 going out, UTF-8 to CP437
// coming in, and auto's choice from the telnet terminal type, on a real
// listen socket.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/host/charset.h"
#include "platform/host/telnet.h"
#include "tests/platform/test_backend_util.h"

using namespace backend_test;
using namespace std::string_literals;

namespace {

// Checks the character set code in three layers. The first tests call the converters and name
// checks directly on strings. Next the telnet parser gets scripted reads and is judged by the
// bytes it hands on and the replies it queues. The last tests run whole lines over sockets, where
// a line is wrapped with its charset before it starts and auto has settled its choice by the time
// start() returns. Expected strings are raw wire bytes, so byte counts matter more than
// characters.
std::string out_utf8(const std::string &cp437)
{
    std::string s;
    for (char c : cp437)
        pc::cp437_out_utf8(static_cast<uint8_t>(c), s);
    return s;
}

// One reader takes the whole string, since a sequence's state has to carry over from byte to byte.
// A negative result adds nothing, while 0 is a real character and is kept. A sequence still open
// at the end of the string leaves no trace.
std::string in_utf8(const std::string &utf8)
{
    pc::Utf8Reader r;
    std::string s;
    for (char c : utf8) {
        int b = r.feed(static_cast<uint8_t>(c));
        if (b >= 0)
            s.push_back(static_cast<char>(b));
    }
    return s;
}

TEST(Charset, OutgoingBytesAsUtf8)
{
    // The NUL row needs the s suffix: a plain literal would stop at the NUL and compare two empty
    // strings. 0xFF becomes C2 A0, which holds no 0xFF byte for telnet to double.
    struct Case {
        std::string cp437, utf8;
    } cases[] = {
        {"\xdb", "\u2588"},                                       // full block
        {"\xc4\xb3\xda", "\u2500\u2502\u250c"},                   // box lines
        {"\xb0\xb1\xb2", "\u2591\u2592\u2593"},                   // shades
        {"\x81\xe1", "\u00fc\u00df"},                             // two-byte forms
        {"\xff", "\u00a0"},                                       // never a telnet IAC
        {"\x1b[1;31mHi\r\n\a\b\x7f", "\x1b[1;31mHi\r\n\a\b\x7f"}, // controls and ASCII pass
        {"\0"s, "\0"s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(out_utf8(c.cp437), c.utf8) << c.utf8;
}

TEST(Charset, IncomingUtf8AsCp437)
{
    // Bad input is dropped without a substitute, and decoding picks up at the next good byte: E2
    // 96 followed by 'k' gives just "k". 0x85 alone would be a stray continuation byte, but right
    // after a NUL it is the second half of an extended key and passes unchanged.
    struct Case {
        const char *what;
        std::string utf8, cp437;
    } cases[] = {
        {"ascii", "jkl \r\x1b[D", "jkl \r\x1b[D"},
        {"two-byte", "\u00e9\u00fc", "\x82\x81"},
        {"three-byte", "\u2588\u2591", "\xdb\xb0"},
        {"not in CP437", "a\u20acb\U0001F600c", "abc"},
        {"overlong NUL and slash", "\xc0\x80x\xc0\xafy", "xy"},
        {"surrogate", "\xed\xa0\x80z", "z"},
        {"stray continuation and invalid bytes", "\x80\xbf\xfe\xffq", "q"},
        {"unfinished sequence then ASCII", "\xe2\x96k", "k"},
        {"extended key: the scan code after NUL passes", "\0\x85\0\x48"s, "\0\x85\0\x48"s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(in_utf8(c.utf8), c.cp437) << c.what;
}

TEST(Charset, EveryHighByteComesBackAsItself)
{
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never end the loop.
    // The round trip also proves that no two of these 128 bytes share a Unicode character.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(in_utf8(out_utf8(one)), one) << std::hex << b;
    }
}

TEST(Charset, TerminalTypesThatWantUtf8)
{
    // Case does not matter, and a suffix such as -256color does not hide a known name. The empty
    // name is in the second list, so a caller without a type stays on CP437.
    for (const char *t : {"XTERM", "xterm-256color", "RXVT-UNICODE", "screen.xterm-256color",
                          "tmux-256color", "LINUX", "putty", "PuTTY-256color", "VT100", "vt220"})
        EXPECT_TRUE(pc::terminal_wants_utf8(t)) << t;
    for (const char *t :
         {"ANSI", "ansi-bbs", "SyncTERM", "PC-ANSI", "cp437", "", "unknown", "dumb", "NetRunner"})
        EXPECT_FALSE(pc::terminal_wants_utf8(t)) << t;
}

TEST(Charset, NamesOfTheOption)
{
    // The variable has no starting value; && reads it only after the parse has succeeded and set
    // it.
    pc::Charset c;
    EXPECT_TRUE(pc::parse_charset("CP437", c) && c == pc::Charset::Cp437);
    EXPECT_TRUE(pc::parse_charset("utf-8", c) && c == pc::Charset::Utf8);
    EXPECT_TRUE(pc::parse_charset("Auto", c) && c == pc::Charset::Auto);
    EXPECT_FALSE(pc::parse_charset("latin1", c));
}

// IAC DO TTYPE, IAC SB TTYPE SEND IAC SE, and the answers.
const std::string DO_TTYPE("\xff\xfd\x18", 3);
const std::string SB_SEND("\xff\xfa\x18\x01\xff\xf0", 6);
const std::string WILL_TTYPE("\xff\xfb\x18", 3);
const std::string WONT_TTYPE("\xff\xfc\x18", 3);

// The s suffix keeps the zero byte that marks an answer. Without it the literal would end after
// 0x18.
std::string ttype_is(const std::string &name) { return "\xff\xfa\x18\x00"s + name + "\xff\xf0"; }

// Reads until `needle` has come; returns false on timeout or EOF.
bool await_bytes(int fd, const std::string &needle, std::string &seen)
{
    // The search covers all that was read so far, so a needle split over two reads is found, and
    // one that came with earlier bytes returns at once. The five seconds apply to each read, not
    // to the whole wait.
    while (seen.find(needle) == std::string::npos) {
        std::string more = read_for(fd, 1, 5000);
        if (more.empty())
            return false;
        seen += more;
    }
    return true;
}

// A telnet caller on a real listen socket; `answer` plays its terminal's
// side of the terminal-type question in a thread while the door starts.
struct Caller {
    std::unique_ptr<pc::LineBackend> line;
    Fd client;
    std::string seen; // what the client read during the start

    Caller(pc::Charset charset, const std::function<void(int, std::string &)> &answer)
    {
        // The order matters. Port 0 lets the kernel pick, so the number can be taken from where()
        // only once prepare() has run. The client can connect before start() because the kernel
        // completes connections to a listening socket by itself. The terminal needs its own thread
        // since start() blocks this one, and join() comes before anyone else reads `seen`.
        std::string error;
        line = pc::with_charset(pc::make_listen_line("127.0.0.1:0", "COM1", error), charset);
        EXPECT_TRUE(line && line->prepare(error)) << error;
        const std::string where = line->where();
        client.reset(tcp_connect(std::atoi(where.substr(where.rfind(':') + 1).c_str())));
        std::thread terminal([&] { answer(client.fd, seen); });
        EXPECT_TRUE(line->start(error)) << error;
        terminal.join();
    }

    // What the client reads for the door's `bytes`, after the negotiation.
    std::string shows(const std::string &bytes, size_t want)
    {
        // `want` counts bytes on the wire: a full block is 3 in UTF-8 and 1 in CP437.
        send_flush(*line, bytes);
        return read_for(client.fd, want);
    }
};

void answers_type(const std::string &name, int fd, std::string &seen)
{
    // The name is sent only after the request for it, as telnet demands. If either wait fails the
    // thread just ends, and the test's own checks report it.
    if (!await_bytes(fd, DO_TTYPE, seen))
        return;
    write_all(fd, WILL_TTYPE);
    if (await_bytes(fd, SB_SEND, seen))
        write_all(fd, ttype_is(name));
}

// The terminal type's answer, byte by byte as it may come off the wire.
TEST(CharsetTelnet, TerminalTypeAnswersAndRefusals)
{
    // The VT100 row cuts the answer inside its header and between the closing FF and F0. Its
    // "\xf0" and "b" are separate literals because a hex escape would swallow the b as another
    // digit. In the escaped row FF FF stands for one data byte FF, which leaves FC 18 as plain
    // data: three bytes reach the door.
    struct Case {
        const char *what;
        std::vector<std::string> reads; // after our DO TTYPE
        bool known;
        std::string type, data; // the type, and the data left for the door
    } const cases[] = {
        {"named in one read", {WILL_TTYPE, ttype_is("XTERM") + "k"}, true, "XTERM", "k"},
        {"named across reads",
         {"a" + WILL_TTYPE + "\xff\xfa\x18", "\x00VT"s, "100\xff",
          "\xf0"
          "b"},
         true,
         "VT100",
         "ab"},
        {"refused", {"x" + WONT_TTYPE + "y"}, true, "", "xy"},
        {"an escaped IAC before WONT's bytes is data",
         {"\xff\xff\xfc\x18"},
         false,
         "",
         "\xff\xfc\x18"},
        {"another subnegotiation is no answer",
         {"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s},
         false,
         "",
         ""},
        {"only the first answer counts", {ttype_is("ANSI") + ttype_is("XTERM")}, true, "ANSI", ""},
        {"an answer after a frame of option 255",
         {"\xff\xfa\xff\r\x1b\xff\xf0"s + ttype_is("XTERM") + "k"},
         true,
         "XTERM",
         "k"},
        {"a megabyte answer: its first 64 bytes name it, none is typed",
         {ttype_is(std::string(1 << 20, 'A')) + "k"},
         true,
         std::string(64, 'A'),
         "k"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new parser, which puts data for the door in `in` and replies in `out`.
        // Every read is a separate receive() call, so a half-finished command must survive between
        // calls.
        std::string in, out;
        pc::Telnet t(in, out);
        t.request_terminal_type();
        EXPECT_NE(out.find(DO_TTYPE), std::string::npos);
        for (const std::string &r : c.reads)
            t.receive(reinterpret_cast<const uint8_t *>(r.data()), r.size(), 0);
        EXPECT_EQ(t.terminal_type_known(), c.known);
        EXPECT_EQ(t.terminal_type(), c.type);
        EXPECT_EQ(in, c.data);
        // Rows that open with the name itself never offer the option, so no request is checked for
        // them.
        if (c.reads[0].find(WILL_TTYPE) != std::string::npos) {
            EXPECT_NE(out.find(SB_SEND), std::string::npos); // we asked for the name
        }
    }
}

TEST(CharsetLine, Utf8BothWaysOnAListenSocket)
{
    Caller c(pc::Charset::Utf8, [](int, std::string &) {});
    // The length is given because two of these bytes are zero. The read asks for 18 bytes: 12 of
    // offers and 3 for each of the two characters.
    const std::string offers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
    EXPECT_EQ(c.shows("\xdb\xc4", 18), offers + "\u2588\u2500");
    write_all(c.client.fd, "k\u2588\u00e9");
    EXPECT_EQ(receive(*c.line, 3), "k\xdb\x82");
}

TEST(CharsetLine, AutoTakesUtf8ForAnXterm)
{
    Caller c(pc::Charset::Auto,
             [](int fd, std::string &seen) { answers_type("XTERM-256COLOR", fd, seen); });
    EXPECT_NE(c.seen.find(SB_SEND), std::string::npos);
    // Exactly 3 bytes are expected because the terminal thread has already read the negotiation
    // into `seen`.
    EXPECT_EQ(c.shows("\xdb", 3), "\u2588");
    write_all(c.client.fd, "\u2591");
    EXPECT_EQ(receive(*c.line, 1), "\xb0");
}

TEST(CharsetLine, AutoKeepsCp437ForABbsTerminalAndARefusal)
{
    Caller syncterm(pc::Charset::Auto,
                    [](int fd, std::string &seen) { answers_type("syncterm", fd, seen); });
    // Had the line chosen UTF-8, the first byte back would be E2 and not DB.
    EXPECT_EQ(syncterm.shows("\xdb", 1), "\xdb");

    Caller refuses(pc::Charset::Auto, [](int fd, std::string &seen) {
        if (await_bytes(fd, DO_TTYPE, seen))
            write_all(fd, WONT_TTYPE);
    });
    EXPECT_EQ(refuses.shows("\xdb", 1), "\xdb");
    // Read as UTF-8, a lone B0 would be a stray continuation byte and vanish, so its arrival
    // proves the incoming side is CP437 too.
    write_all(refuses.client.fd, "\xb0");
    EXPECT_EQ(receive(*refuses.line, 1), "\xb0");
}

TEST(CharsetLine, AutoOnARawLineIsCp437AndAsksNothing)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Fd far(sv[1]);
    std::string error;
    auto line =
        pc::with_charset(pc::make_fd_line(std::to_string(sv[0]), false, error), pc::Charset::Auto);
    ASSERT_TRUE(line && line->start(error)) << error;
    // Any telnet question sent at the start would sit in front of this byte in the far end's
    // buffer and spoil the comparison.
    send_flush(*line, "\xdb");
    EXPECT_EQ(read_for(far.fd, 1), "\xdb");
}

// A terminal type that a front learned (an rlogin handshake) decides auto
// on a raw line as a telnet caller's answer would.
TEST(CharsetLine, AutoDecidesByAGivenTerminalType)
{
    struct Case {
        const char *type;
        const char *shows; // what the door's full block and a low colour become
    } cases[] = {
        {"xterm/38400", "\u2588\x1b[0;22;37m"},
        {"Linux", "\u2588\x1b[0;22;37m"},
        {"ansi-bbs/9600", "\xdb\x1b[0;2;37m"},
        {"", "\xdb\x1b[0;2;37m"},
    };
    for (const Case &c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        Fd far(sv[1]);
        std::string error;
        auto line = pc::with_charset(pc::make_fd_line(std::to_string(sv[0]), false, error),
                                     pc::Charset::Auto, c.type);
        ASSERT_TRUE(line && line->start(error)) << error;
        // The low colours' intensity too: faint on a UTF-8 terminal, so normal there.
        send_flush(*line, "\xdb\x1b[0;2;37m");
        EXPECT_EQ(read_for(far.fd, std::string(c.shows).size()), c.shows) << c.type;
    }
}

// The layer shows the carrier and the room to send of the line below it as
// they change, on an in-process caller and on a socket whose far end closes.
TEST(CharsetLine, ShowsTheCarrierAndRoomOfTheLineBelow)
{
    std::unique_ptr<pc::PeerLine> peer_line = pc::make_peer_line();
    pc::PeerLine *peer = peer_line.get();
    auto line = pc::with_charset(std::move(peer_line), pc::Charset::Utf8);
    struct Step {
        const char *what;
        std::function<void()> act;
        bool connected, writable;
    } const steps[] = {
        {"at the start", [] {}, true, true},
        {"CTS held", [&] { peer->set_cts(false); }, true, false},
        {"CTS back", [&] { peer->set_cts(true); }, true, true},
        {"the caller hangs up", [&] { peer->drop(); }, false, true},
        {"the carrier back", [&] { peer->carrier_back(); }, true, true},
        {"the door hangs up", [&] { line->hang_up(); }, false, true},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(line->connected(), s.connected) << s.what;
        EXPECT_EQ(line->writable(), s.writable) << s.what;
    }

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string error;
    auto fd_line =
        pc::with_charset(pc::make_fd_line(std::to_string(sv[0]), false, error), pc::Charset::Utf8);
    ASSERT_TRUE(fd_line && fd_line->start(error)) << error;
    EXPECT_TRUE(fd_line->connected());
    ::close(sv[1]);
    EXPECT_TRUE(pump(*fd_line, [&] { return !fd_line->connected(); }));
}

} // namespace
