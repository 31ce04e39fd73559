// The door server's readers of what peers send and sysops write: addresses,
// the boards file, the rlogin handshake, the PROXY header, a cursor report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "serve/serve.h"

namespace {

using namespace serve;

TEST(ServeAddress, TheSameAddressWrittenTwoWaysIsOne)
{
    const struct {
        const char *text, *want; // want "" for refused
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"010.000.000.001", "10.0.0.1"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::FFFF:c000:0207", "192.0.2.7"},
        {"::1", "0:0:0:0:0:0:0:1"},
        {"[::1]", "0:0:0:0:0:0:0:1"},
        {"0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1"},
        {"2001:DB8::0:7", "2001:db8:0:0:0:0:0:7"},
        {"2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1:0:0:0"},
        {"256.0.0.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.", ""},
        {"1::2::3", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7:", ""},
        {"12345::1", ""},
        {"fe80::1%eth0", ""},
        {"localhost", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        Address a;
        const bool ok = parse_address(c.text, a);
        // A refusal is turned into "", which no accepted address gives, so one comparison covers
        // both outcomes.
        EXPECT_EQ(ok ? address_text(a) : "", c.want) << c.text;
    }
}

// The text mixes a comment line, a trailing comment, a CRLF ending, a blank line and leading
// spaces; of its five lines three are boards.
TEST(ServeBoards, LinesNamesAddressesAndSecrets)
{
    std::vector<Board> boards;
    std::string error;
    ASSERT_TRUE(parse_boards("# linking boards\n"
                             "north 192.0.2.7,2001:db8::7  # two lines\r\n"
                             "\n"
                             "  roaming any Kq3x9secret\n"
                             "east 198.51.100.1 tiger\n",
                             boards, error))
        << error;
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0].name, "north");
    EXPECT_EQ(boards[0].addresses.size(), 2u);
    EXPECT_EQ(boards[0].secret, "");
    EXPECT_TRUE(boards[1].any);
    EXPECT_EQ(boards[1].secret, "Kq3x9secret");

    Address north, east, stranger;
    ASSERT_TRUE(parse_address("2001:db8::7", north));
    ASSERT_TRUE(parse_address("198.51.100.1", east));
    ASSERT_TRUE(parse_address("203.0.113.5", stranger));
    // Joins the matching boards in the order they are returned, so the checks below also fix that
    // order as the file's own: "roaming" comes before "east" although it matches by "any".
    auto names = [&](const Address &a) {
        std::string n;
        for (const Board *b : boards_for(boards, a))
            n += b->name + " ";
        return n;
    };
    EXPECT_EQ(names(north), "north roaming ");
    EXPECT_EQ(names(east), "roaming east ");
    EXPECT_EQ(names(stranger), "roaming ");
    // Takes out "east" and then "roaming". Only "north" is left, and without an "any" board the
    // stranger matches nothing.
    boards.pop_back();
    boards.erase(boards.begin() + 1);
    EXPECT_EQ(names(stranger), "");
}

TEST(ServeBoards, LinesThatAreNoBoardAreRefusedByNumber)
{
    const struct {
        const char *text, *why;
    } cases[] = {
        {"alone\n", "line 1: no address"},
        {"\nb localhost\n", "line 2: \"localhost\" is not an IP address"},
        {"b 1.2.3.4,\n", "line 1: \"\" is not an IP address"},
        {"b 1.2.3.4 secret more\n", "line 1: more than"},
        {"b 1.2.3.4 s\x01x\n", "line 1: the secret is not"},
        {"b\x7f 1.2.3.4\n", "line 1: the name is not"},
    };
    for (const auto &c : cases) {
        std::vector<Board> boards;
        std::string error;
        EXPECT_FALSE(parse_boards(c.text, boards, error)) << c.text;
        // Searching at position 0 only makes this a test of the prefix; the message may go on
        // after it.
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
    }
}

// Prefixes fail in both directions. The last pair holds a NUL inside the secret: a comparison of C
// strings would stop at it and find "ti" equal to "ti".
TEST(ServeBoards, SecretsCompareWhole)
{
    EXPECT_TRUE(same_secret("tiger", "tiger"));
    EXPECT_FALSE(same_secret("tiger", "tigeR"));
    EXPECT_FALSE(same_secret("tiger", "tige"));
    EXPECT_FALSE(same_secret("tiger", "tigers"));
    EXPECT_FALSE(same_secret("tiger", ""));
    EXPECT_FALSE(same_secret(std::string("ti\0er", 5), "ti"));
}

TEST(ServeRlogin, HandshakesWholeInPiecesAndBroken)
{
    const std::string good("\0board\0Alice\0xterm/38400\0", 25);
    // The same 25 bytes are fed whole, one at a time and in sevens. The first piece of seven ends
    // exactly after the first field, and the next one runs over the end of the second.
    for (size_t piece : {good.size(), size_t(1), size_t(7)}) {
        RloginReader r;
        size_t at = 0, used = 0;
        while (at < good.size() && r.state() == RloginReader::More) {
            const size_t n = std::min(piece, good.size() - at);
            r.feed(reinterpret_cast<const uint8_t *>(good.data() + at), n, used);
            // Moves on by what the reader took, not by what was offered, as it may stop before the
            // end of a piece.
            at += used;
        }
        ASSERT_EQ(r.state(), RloginReader::Done) << piece;
        EXPECT_EQ(r.client_user(), "board");
        EXPECT_EQ(r.server_user(), "Alice");
        EXPECT_EQ(r.terminal(), "xterm/38400");
    }
    // The door's bytes after the handshake are left alone.
    RloginReader r;
    const std::string more = good + "keys";
    size_t used = 0;
    EXPECT_EQ(r.feed(reinterpret_cast<const uint8_t *>(more.data()), more.size(), used),
              RloginReader::Done);
    // Of the 29 bytes offered 25 are taken; "keys" is left for the door.
    EXPECT_EQ(used, good.size());

    for (const std::string &bad : {std::string("board\0Alice\0xterm\0", 18),
                                   "\0" + std::string(65, 'b') + std::string("\0A\0x\0", 5)}) {
        RloginReader b;
        b.feed(reinterpret_cast<const uint8_t *>(bad.data()), bad.size(), used);
        EXPECT_EQ(b.state(), RloginReader::Bad);
    }
}

// Outer spaces are trimmed before the name is judged, so a name of spaces alone counts as missing.
// Control characters and bytes outside ASCII are refused. A name of 25 characters passes, one of
// 32 is too long and is refused, not cut. Each refusal returns an empty name and sets the cause.
TEST(ServeRlogin, CallerNamesTheDropFileCanHold)
{
    const struct {
        const char *field, *name, *cause;
    } cases[] = {
        {"Alice", "Alice", ""},
        {"  Alice Liddell ", "Alice Liddell", ""},
        {"", "", "no-name"},
        {"   ", "", "no-name"},
        {"Two\r\nLines", "", "bad-name"},
        {"caf\xc3\xa9", "", "bad-name"},
        {"A name far longer than the field", "", "long-name"},
        {"1234567890123456789012345", "1234567890123456789012345", ""},
    };
    for (const auto &c : cases) {
        std::string cause, text;
        EXPECT_EQ(caller_name(c.field, cause, text), c.name) << c.field;
        EXPECT_EQ(cause, c.cause) << c.field;
    }
    // The writing side puts the secret in the first field, the order that the server expects
    // unless told otherwise.
    EXPECT_EQ(rlogin_handshake("secret", "Alice", "ansi"),
              std::string("\0secret\0Alice\0ansi\0", 19));
}

ProxyHeader proxy(const std::string &bytes)
{
    return parse_proxy_header(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Puts a version 2 header before `body`. The body's length is stored high byte first, so 600
// becomes 0x02 0x58; it always matches the body given, and a case that needs a cut header shortens
// the result itself.
std::string v2(uint8_t command, uint8_t family, const std::string &body)
{
    std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
    h.push_back(char(0x20 | command));
    h.push_back(char(family));
    h.push_back(char(body.size() >> 8));
    h.push_back(char(body.size() & 0xFF));
    return h + body;
}

// The length counts the line with its CRLF but not what follows: 41 bytes in the first case,
// without "rest". A line that is valid so far asks for more. One that can no longer become valid
// is refused at once, such as a port above 65535, an IPv6 address under TCP4, a doubled space, or
// 126 bytes without a line end.
TEST(ServeProxy, VersionOneLines)
{
    const struct {
        std::string bytes;
        ProxyHeader::State state;
        const char *source;
        size_t length;
    } cases[] = {
        {"PROXY TCP4 192.0.2.7 10.0.0.1 51234 513\r\nrest", ProxyHeader::Done, "192.0.2.7", 41},
        {"PROXY TCP6 2001:db8::7 ::1 1 2\r\n", ProxyHeader::Done, "2001:db8:0:0:0:0:0:7", 32},
        {"PROXY TCP4 192.0.2.7 10.0.0.1 51234 5", ProxyHeader::More, "", 0},
        {"PROX", ProxyHeader::More, "", 0},
        {"PROXY TCP4 192.0.2.7 10.0.0.1 51234 70000\r\n", ProxyHeader::Bad, "", 0},
        {"PROXY TCP4 2001:db8::7 10.0.0.1 1 2\r\n", ProxyHeader::Bad, "", 0},
        {"PROXY TCP5 192.0.2.7 10.0.0.1 1 2\r\n", ProxyHeader::Bad, "", 0},
        {"PROXY TCP4 192.0.2.7  10.0.0.1 1 2\r\n", ProxyHeader::Bad, "", 0},
        {"PROXY " + std::string(120, 'x'), ProxyHeader::Bad, "", 0},
        {std::string("\0board\0", 7), ProxyHeader::Bad, "", 0},
    };
    for (const auto &c : cases) {
        const ProxyHeader h = proxy(c.bytes);
        EXPECT_EQ(h.state, c.state) << c.bytes;
        // Source and length mean something only for a finished header, so the other cases are
        // judged by their state alone.
        if (c.state == ProxyHeader::Done) {
            EXPECT_EQ(address_text(h.source), c.source);
            EXPECT_EQ(h.length, c.length);
            EXPECT_FALSE(h.local);
        }
    }
    const ProxyHeader unknown = proxy("PROXY UNKNOWN\r\n");
    EXPECT_EQ(unknown.state, ProxyHeader::Done);
    // UNKNOWN names no address, so it is treated like a LOCAL header.
    EXPECT_TRUE(unknown.local);
}

TEST(ServeProxy, VersionTwoHeaders)
{
    const std::string v4_body("\xc0\x00\x02\x07\x0a\x00\x00\x01\xc8\x22\x02\x01", 12);
    ProxyHeader h = proxy(v2(1, 0x11, v4_body) + "rest");
    ASSERT_EQ(h.state, ProxyHeader::Done);
    EXPECT_EQ(address_text(h.source), "192.0.2.7");
    EXPECT_EQ(h.length, 28u);
    // With TLVs after the addresses.
    h = proxy(v2(1, 0x11, v4_body + std::string("\x04\x00\x01x", 4)));
    EXPECT_EQ(h.state, ProxyHeader::Done);
    // 16 fixed bytes, 12 of addresses and 4 of TLV. The extra data must be counted, or it would be
    // read as the start of the handshake.
    EXPECT_EQ(h.length, 32u);
    // Two IPv6 addresses and two ports make 36 bytes. The source is ::ffff:c600:0009, an IPv4
    // address in IPv6 form, so it must come out dotted and match a board listed that way.
    std::string v6_body(36, '\0');
    v6_body[10] = v6_body[11] = '\xff';
    v6_body[12] = '\xc6';
    v6_body[15] = '\x09';
    h = proxy(v2(1, 0x21, v6_body));
    ASSERT_EQ(h.state, ProxyHeader::Done);
    EXPECT_EQ(address_text(h.source), "198.0.0.9");
    h = proxy(v2(0, 0x00, ""));
    EXPECT_EQ(h.state, ProxyHeader::Done);
    EXPECT_TRUE(h.local);
    // The fixed part is complete but only 4 of the 12 body bytes are there, so the reader waits
    // for the rest.
    EXPECT_EQ(proxy(v2(1, 0x11, v4_body).substr(0, 20)).state, ProxyHeader::More);
    EXPECT_EQ(proxy(v2(1, 0x11, "\x01\x02")).state, ProxyHeader::Bad); // short body
    EXPECT_EQ(proxy(v2(2, 0x11, v4_body)).state, ProxyHeader::Bad);    // no such command
    EXPECT_EQ(proxy(v2(1, 0x31, v4_body)).state, ProxyHeader::Bad);    // a Unix socket
    // A body of 600 bytes is refused although all of it has arrived.
    EXPECT_EQ(proxy(v2(1, 0x11, std::string(600, 'x'))).state, ProxyHeader::Bad);
}

TEST(ServeTerminal, TheTableAndTheCursorReport)
{
    // The type is looked up without the speed after "/" and without regard to case. An empty type,
    // or a speed with no name, is unknown.
    const struct {
        const char *type;
        TermCharset want;
    } cases[] = {
        {"xterm", TermCharset::Utf8},        {"xterm-256color/38400", TermCharset::Utf8},
        {"vte-256color", TermCharset::Utf8}, {"rxvt-unicode", TermCharset::Utf8},
        {"alacritty", TermCharset::Utf8},    {"kitty", TermCharset::Utf8},
        {"foot", TermCharset::Utf8},         {"tmux-direct", TermCharset::Utf8},
        {"screen.xterm", TermCharset::Utf8}, {"linux", TermCharset::Utf8},
        {"ansi", TermCharset::Cp437},        {"ANSI-BBS", TermCharset::Cp437},
        {"pcansi", TermCharset::Cp437},      {"syncterm/115200", TermCharset::Cp437},
        {"", TermCharset::Unknown},          {"/", TermCharset::Unknown},
        {"dumb", TermCharset::Unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(charset_of_terminal(c.type), c.want) << c.type;

    // A positive column means a whole report, with its length, so that keys typed behind it are
    // kept. -1 means that the bytes may still become a report, and 0 that they cannot, as when the
    // row is missing.
    const struct {
        const char *bytes;
        int column;
        size_t length;
    } reports[] = {
        {"\x1b[12;2R", 2, 7}, {"\x1b[1;4Rkeys", 4, 6}, {"\x1b[1;", -1, 0},
        {"\x1b", -1, 0},      {"\x1b[A", 0, 0},        {"x", 0, 0},
        {"\x1b[;2R", 0, 0},
    };
    for (const auto &r : reports) {
        size_t length = 0;
        // The message leaves out the first byte, usually an escape that would disturb the
        // terminal. No case is empty, so this stays inside the string.
        EXPECT_EQ(cursor_report_column(r.bytes, length), r.column) << r.bytes + 1;
        EXPECT_EQ(length, r.length) << r.bytes + 1;
    }
}

} // namespace
