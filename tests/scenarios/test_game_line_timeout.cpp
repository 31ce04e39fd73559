// The caller's inactivity time-out on a real socket whose caller never reads:
// it comes when the supervision timer's minutes say, whatever the caller's
// window, whether the line speaks telnet and whether the door dialled the
// caller or was handed the socket, on the virtual clock; and the caller's
// connection ends with the door, also when a game's output outgrew the window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/scenarios/game_nodes.h"
#include "tests/support/loopback.h"

namespace {

enum class Line { Connect, Inherited, InheritedSmallSendBuffer };

struct End {
    long timeout_ms;   // machine time at which the door ended the visit
    long line_left_ms; // host time the caller's connection outlived the door (-1: 5 s and more)
};

// Host milliseconds until the peer of `fd` has closed or reset the
// connection, -1 when that takes 5 s or more.
long until_line_ends(int fd)
{
    const auto from = std::chrono::steady_clock::now();
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 5000) != 1)
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 from)
        .count();
}

// A TCP caller with a receive buffer of `window` bytes who takes the call
// and never reads, while the sysop starts a game on the options screen
// (its output fills any small window). Connect: the door dials the caller.
// Inherited: the caller dialled a listener and the door is handed the
// accepted socket by number, as behind socket activation.
End visit_end(Line kind, bool telnet, int window)
{
    const int port = loopback::free_port();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (kind == Line::Connect)
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &window,
                     sizeof window); // accepted ones inherit
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    const std::string dir = node::make();
    scenario::Scenario s =
        node::game(dir, {}, {node::key_word_when(node::options_ready, node::KEY_ENTER)});
    pc::LineConfig &line = s.cfg.com[0];
    line.telnet = telnet;
    node::report_end_time(s);
    int caller = -1, inherited = -1;
    if (kind == Line::Connect) {
        line.backend = pc::LineKind::Connect;
        line.target = "127.0.0.1:" + std::to_string(port);
    } else {
        caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &window, sizeof window); // before connect
        EXPECT_EQ(::connect(caller, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        inherited = ::accept(listener, nullptr, nullptr); // no CLOEXEC: the door's
        if (kind == Line::InheritedSmallSendBuffer)       // the door's own buffer fills too
            ::setsockopt(inherited, SOL_SOCKET, SO_SNDBUF, &window, sizeof window);
        line.backend = pc::LineKind::Fd;
        line.target = std::to_string(inherited);
    }
    scenario::Running run = scenario::start(s);
    if (kind == Line::Connect)
        caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    else
        ::close(inherited);
    scenario::Result r = scenario::finish(run);
    const long left = until_line_ends(caller);
    ::close(caller);
    ::close(listener);
    EXPECT_EQ(r.exit_code, 2) << r.stderr_text << r.screen; // keyboard inactivity
    return {node::reported_ms(r), left};
}

TEST(LineTimeout, ANonReadingCallerTimesOutOnTimeOnEveryLine)
{
    const End wide = visit_end(Line::Connect, false, 1 << 20);
    // Five supervision minutes of 59 seconds of 19 ticks, from the game's start.
    EXPECT_NEAR(wide.timeout_ms, 5 * 59 * 19 * 1000 / 18.2065, 4000);
    EXPECT_GE(wide.line_left_ms, 0);
    struct Case {
        const char *name;
        Line kind;
        bool telnet;
    } cases[] = {
        {"connect, raw, 4 KB window", Line::Connect, false},
        {"connect, telnet, 4 KB window", Line::Connect, true},
        {"inherited, telnet, 4 KB window", Line::Inherited, true},
        {"inherited, raw, 4 KB window and send buffer", Line::InheritedSmallSendBuffer, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const End end = visit_end(c.kind, c.telnet, 4096);
        EXPECT_NEAR(end.timeout_ms, wide.timeout_ms, 2000);
        // Not a minute later, when the host gives up on a caller who reads nothing.
        EXPECT_GE(end.line_left_ms, 0);
        EXPECT_LE(end.line_left_ms, 2000);
    }
}

} // namespace
