// The caller's inactivity time-out on a real socket whose caller never reads:
// it comes when the supervision timer's minutes say, whatever the caller's
// window, whether the line speaks telnet and whether the door dialled the
// caller or was handed the socket, on the virtual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/scenarios/game_nodes.h"
#include "tests/support/loopback.h"

namespace {

enum class Line { Connect, Inherited };

// A TCP caller with a receive buffer of `window` bytes who takes the call
// and never reads; the machine time (ms) at which the door ended the visit.
// Connect: the door dials the caller. Inherited: the caller dialled a
// listener and the door is handed the accepted socket by number, as behind
// socket activation.
long timeout_ms(Line kind, bool telnet, int window)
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
    scenario::Scenario s = node::game(dir, {}, {});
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
        line.backend = pc::LineKind::Fd;
        line.target = std::to_string(inherited);
    }
    scenario::Running run = scenario::start(s);
    if (kind == Line::Connect)
        caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    else
        ::close(inherited);
    scenario::Result r = scenario::finish(run);
    ::close(caller);
    ::close(listener);
    EXPECT_EQ(r.exit_code, 2) << r.stderr_text << r.screen; // keyboard inactivity
    return node::reported_ms(r);
}

TEST(LineTimeout, ANonReadingCallerTimesOutOnTimeOnEveryLine)
{
    const long fd_line = timeout_ms(Line::Connect, false, 1 << 20);
    // Five supervision minutes of 59 seconds of 19 ticks.
    EXPECT_NEAR(fd_line, 5 * 59 * 19 * 1000 / 18.2065, 2000);
    struct Case {
        const char *name;
        Line kind;
        bool telnet;
    } cases[] = {
        {"connect, raw, 4 KB window", Line::Connect, false},
        {"connect, telnet, 4 KB window", Line::Connect, true},
        {"inherited, telnet, 4 KB window", Line::Inherited, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(timeout_ms(c.kind, c.telnet, 4096), fd_line, 2000);
    }
}

} // namespace
