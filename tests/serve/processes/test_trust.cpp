// Who may call a real "stakora serve": strangers refused at once, a board's
// secret, the PROXY header of a listed load balancer and of anyone else.
#include <gtest/gtest.h>

#include "tests/serve/processes/server.h"

namespace {

using namespace servetest;

// The leading byte 1 marks a refusal in rlogin mode. An accepted handshake is answered with a zero
// byte instead, so the first byte alone tells the two apart.
const std::string refused_stranger =
    "\1This door server takes calls from its linking boards only.\r\n";

std::string v2_header(const uint8_t source[4], uint8_t command = 1)
{
    // The length must be given: the signature's fifth byte is NUL, and a plain C string would end
    // there after four bytes.
    std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
    h.push_back(char(0x20 | command));
    h.push_back(command ? char(0x11) : char(0));
    h.push_back(0);
    h.push_back(command ? 12 : 0);
    if (command) {
        h.append(reinterpret_cast<const char *>(source), 4);
        // The ports are in network byte order: 0x9c40 is 40000 and 0x0201 is 513, the same as in
        // the text headers below.
        h.append("\x7f\x00\x00\x01\x9c\x40\x02\x01", 8);
    }
    return h;
}

TEST(ServeTrust, AStrangerIsRefusedAtOnceWithoutSendingAnything)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "far 192.0.2.7\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards"}));
    // Taken before the connect, so the one-second limit covers both the connection and the answer.
    const long start = now_ms();
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    const std::string got = read_until(fd, "\r\n", 1000);
    EXPECT_EQ(got, refused_stranger);
    EXPECT_LT(now_ms() - start, 1000);
    close(fd);
    // The log is written by another process and may lag behind the socket's answer, hence the
    // polling.
    EXPECT_TRUE(wait_for(2000, [&] {
        return s.log_has(" event=refused cause=stranger from=127.0.0.1\n");
    })) << read_file(s.log);
}

// Both boards match the loopback address, "home" by its entry and "roaming" by "any", so only the
// secret in the handshake can decide which of them is calling.
TEST(ServeTrust, ABoardIsKnownByItsSecret)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "home 127.0.0.1 tiger\nroaming any lion\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards", "--charset=cp437"}));
    // A handshake is a NUL, then the secret, the caller and the terminal, each ended by a NUL. The
    // explicit lengths keep those NULs: "wolf" gives 1+5+6+5 = 17. An empty secret is refused just
    // like a wrong one.
    const struct {
        std::string handshake, answer, log;
    } cases[] = {
        {std::string("\0wolf\0Alice\0ansi\0", 17),
         "\1This door server does not know the board's secret.\r\n",
         "event=refused cause=secret from=127.0.0.1\n"},
        {std::string("\0\0Alice\0ansi\0", 13),
         "\1This door server does not know the board's secret.\r\n",
         "event=refused cause=secret from=127.0.0.1\n"},
        {std::string("\0tiger\0Alice\0ansi\0", 18), std::string("\0", 1),
         "node=1 caller=Alice event=rlogin from=127.0.0.1 board=home terminal=ansi"},
        {std::string("\0lion\0Bob\0ansi\0", 15), std::string("\0", 1),
         "caller=Bob event=rlogin from=127.0.0.1 board=roaming terminal=ansi"},
    };
    for (const auto &c : cases) {
        const int fd = connect_to(s.port);
        send_bytes(fd, c.handshake);
        const std::string got = read_until(fd, c.answer, 3000);
        // The door's own output may already follow the answer, so only the start of what came is
        // compared.
        EXPECT_EQ(got.substr(0, c.answer.size()), c.answer);
        close(fd);
        EXPECT_TRUE(wait_for(3000, [&] { return s.log_has(c.log); })) << c.log << read_file(s.log);
    }
    // No secret reaches the log.
    const std::string log = read_file(s.log);
    // "wolf" belongs to no board: a refused guess must stay out of the log as well as the two real
    // secrets.
    for (const char *secret : {"tiger", "lion", "wolf"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// With name-first the first field is the caller and the second the secret, the reverse of the test
// above. Read in the other order, "Carol" would be taken for a secret, and no board has it.
TEST(ServeTrust, TheNameComesFirstForGameServers)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "home 127.0.0.1 tiger\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--rlogin-order=name-first",
                              "--boards=" + dir + "/boards", "--charset=cp437"}));
    const int fd = connect_to(s.port);
    send_bytes(fd, std::string("\0Carol\0tiger\0ansi\0", 18));
    // Waiting for the prompt shows that the door really started; the check itself is only that the
    // accepting zero byte came before any door output.
    EXPECT_EQ(read_until(fd, "Initial Level:", 5000).substr(0, 1), std::string("\0", 1));
    close(fd);
    EXPECT_TRUE(wait_for(3000, [&] { return s.log_has("caller=Carol event=rlogin"); }))
        << read_file(s.log);
}

// The balancer's own address is also a board, "near". A header that was ignored would therefore
// still let the caller in, but as "near", so the "board=far" in the log is what proves that the
// header's address was used.
TEST(ServeTrust, APROXYHeaderIsBelievedFromAListedProxyOnly)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "far 192.0.2.7\nnear 127.0.0.1\n");
    Server proxied;
    ASSERT_TRUE(proxied.start(dir, {"--rlogin", "--boards=" + dir + "/boards",
                                    "--proxy-from=127.0.0.1", "--charset=cp437", "--nodes=4"}));
    const uint8_t far[4] = {192, 0, 2, 7}, stranger[4] = {203, 0, 113, 9};
    const std::string handshake("\0b\0Dora\0ansi\0", 13);
    const struct {
        std::string header, answer, log;
    } cases[] = {
        {"PROXY TCP4 192.0.2.7 127.0.0.1 40000 513\r\n", std::string("\0", 1),
         "caller=Dora event=rlogin from=192.0.2.7 board=far"},
        {v2_header(far), std::string("\0", 1), "caller=Dora event=rlogin from=192.0.2.7 board=far"},
        {v2_header(stranger), refused_stranger, "event=refused cause=stranger from=203.0.113.9\n"},
        {"PROXY TCP4 203.0.113.9 127.0.0.1 40000 513\r\n", refused_stranger,
         "event=refused cause=stranger from=203.0.113.9\n"},
        {"PROXY TCP4 nonsense\r\n", "\1The connection's PROXY header was not understood.\r\n",
         "event=refused cause=proxy-header from=127.0.0.1\n"},
        // A balancer's check: a LOCAL header, or a bare connect.
        {v2_header(far, 0), "", "event=check from=127.0.0.1\n"},
    };
    for (const auto &c : cases) {
        const int fd = connect_to(proxied.port);
        // Header and handshake go out in one write, so the server must find where the header ends
        // and read the handshake from there. The LOCAL header is followed by a handshake too, and
        // is still logged as a check.
        send_bytes(fd, c.header + (c.header.empty() ? "" : handshake));
        const std::string got = read_until(fd, c.answer.empty() ? "never" : c.answer, 3000);
        EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.log;
        close(fd);
        EXPECT_TRUE(wait_for(3000, [&] { return proxied.log_has(c.log); }))
            << c.log << read_file(proxied.log);
    }
    // The same header from an address that is a board but no proxy is no
    // handshake.
    Server plain;
    // This server reads the same boards file but gets a folder of its own and no --proxy-from. Its
    // log is thus separate from the first one, which the last check of this test relies on.
    ASSERT_TRUE(
        plain.start(scratch(), {"--rlogin", "--boards=" + dir + "/boards", "--charset=cp437"}));
    // Neither header begins with the NUL that opens an rlogin handshake, so both kinds are refused
    // as broken handshakes.
    for (const std::string &header :
         {std::string("PROXY TCP4 192.0.2.7 127.0.0.1 40000 513\r\n"), v2_header(far)}) {
        const int fd = connect_to(plain.port);
        send_bytes(fd, header + handshake);
        EXPECT_EQ(read_until(fd, "\r\n", 3000), "\1The rlogin handshake was not understood.\r\n");
        close(fd);
    }
    EXPECT_TRUE(wait_for(3000, [&] {
        // "board=near" shows that the caller was judged by the connection's real address.
        return plain.log_has("event=refused cause=handshake from=127.0.0.1 board=near");
    })) << read_file(plain.log);
    // The address claimed in the header must not even be logged.
    EXPECT_FALSE(plain.log_has("192.0.2.7"));
}

// Connection `a` sends a first field and stops, `b` sends nothing; both use up the two handshakes
// allowed, so `c` is turned away.
TEST(ServeTrust, AHandshakeThatStallsIsClosedAndTheAddressLimited)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "home 127.0.0.1\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards", "--handshake-seconds=1",
                              "--handshakes-per-address=2"}));
    const int a = connect_to(s.port), b = connect_to(s.port);
    send_bytes(a, std::string("\0board\0", 7));
    usleep(200000); // both fronts are in their handshakes
    const int c = connect_to(s.port);
    EXPECT_EQ(read_until(c, "\r\n", 1000), "\1Too many calls from this address at once.\r\n");
    close(c);
    // The clock starts at least 200 ms after `a` connected, so its one-second limit should run out
    // within about 800 ms; 1500 leaves some slack.
    const long start = now_ms();
    EXPECT_EQ(read_until(a, "\r\n", 3000), "\1The rlogin handshake was not understood.\r\n");
    EXPECT_LT(now_ms() - start, 1500);
    close(a);
    close(b);
}

// Here the cap holds for whole visits, not just handshakes. Four nodes for two visits make sure
// that the refusal comes from the address cap and not from a lack of nodes.
TEST(ServeTrust, ConnectionsAtOnceFromOneAddressAreCapped)
{
    const std::string dir = scratch();
    Server s;
    ASSERT_TRUE(s.start(dir, {"--per-address=2", "--nodes=4"}));
    const int a = connect_to(s.port), b = connect_to(s.port);
    // Both prompts are awaited first, so that both visits are under way before the third call is
    // made.
    ASSERT_NE(read_until(a, "Initial Level:", 10000).find("Initial Level:"), std::string::npos);
    ASSERT_NE(read_until(b, "Initial Level:", 10000).find("Initial Level:"), std::string::npos);
    const int c = connect_to(s.port);
    // Without --rlogin the refusal is plain text, with no leading byte 1.
    EXPECT_EQ(read_until(c, "\r\n", 2000), "Too many calls from this address at once.\r\n");
    close(c);
    // The slot goes with its visit.
    close(a);
    // The end must be noted before `d` calls; a call made too early could still find both slots
    // taken.
    EXPECT_TRUE(wait_for(3000, [&] { return s.log_has("event=end code="); }));
    const int d = connect_to(s.port);
    EXPECT_NE(read_until(d, "Initial Level:", 10000).find("Initial Level:"), std::string::npos);
    close(b);
    close(d);
}

TEST(ServeTrust, AnAnsiTerminalIsProbedForItsCharset)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "home 127.0.0.1\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards"}));
    // The probe draws three bytes that are one character in UTF-8 and three in CP437. From column
    // 1 the cursor thus ends at column 2 or column 4. A terminal that never answers is taken for
    // CP437.
    const struct {
        const char *caller, *answer, *charset;
    } cases[] = {{"Fay", "\x1b[5;2R", "utf8"}, {"Gus", "\x1b[5;4R", "cp437"}, {"Hal", "", "cp437"}};
    for (const auto &c : cases) {
        const int fd = connect_to(s.port);
        send_bytes(fd, std::string("\0board\0", 7) + c.caller + std::string("\0ansi\0", 6));
        const std::string probe = read_until(fd, "\x1b[6n", 3000);
        // Nine bytes in all: the accepting NUL, a carriage return to reach column 1, the three
        // bytes of the line character, and the four-byte cursor query.
        EXPECT_EQ(probe, std::string("\0\r\xe2\x94\x80\x1b[6n", 9));
        send_bytes(fd, c.answer);
        // The probe's character is wiped before the door draws.
        EXPECT_EQ(read_until(fd, "\x1b[K", 3000).substr(0, 4), "\r\x1b[K");
        close(fd);
        EXPECT_TRUE(wait_for(3000, [&] {
            return s.log_has(
                std::string("caller=") + c.caller +
                " event=rlogin from=127.0.0.1 board=home terminal=ansi charset=" + c.charset + " ");
        })) << c.charset;
        // Lets the visit give up node 1 before the next caller comes, so the cases do not overlap.
        wait_for(3000, [&] { return !node_taken(s.data, 1); });
    }
}

} // namespace
