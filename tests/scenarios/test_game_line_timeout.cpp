// The caller's inactivity time-out on a real socket whose caller never reads:
// it comes when the supervision timer's minutes say, whatever the caller's
// window and whether the line speaks telnet, on the virtual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/scenarios/game_nodes.h"
#include "tests/support/loopback.h"

namespace {

// A TCP caller with a receive buffer of `window` bytes who takes the call
// and never reads; the machine time (ms) at which the door ended the visit.
long timeout_ms(bool telnet, int window)
{
    const int port = loopback::free_port();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &window, sizeof window); // accepted ones inherit
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    const std::string dir = node::make();
    scenario::Scenario s = node::game(dir, {}, {});
    pc::LineConfig &line = s.cfg.com[0];
    line.backend = pc::LineKind::Connect;
    line.target = "127.0.0.1:" + std::to_string(port);
    line.telnet = telnet;
    node::report_end_time(s);
    scenario::Running run = scenario::start(s);
    const int caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    scenario::Result r = scenario::finish(run);
    ::close(caller);
    ::close(listener);
    EXPECT_EQ(r.exit_code, 2) << r.stderr_text << r.screen; // keyboard inactivity
    return node::reported_ms(r);
}

TEST(LineTimeout, ANonReadingCallerTimesOutOnTimeOnEveryLine)
{
    const long fd_line = timeout_ms(false, 1 << 20);
    // Five supervision minutes of 59 seconds of 19 ticks.
    EXPECT_NEAR(fd_line, 5 * 59 * 19 * 1000 / 18.2065, 2000);
    for (bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "telnet, 4 KB window" : "raw, 4 KB window");
        EXPECT_NEAR(timeout_ms(telnet, 4096), fd_line, 2000);
    }
}

} // namespace
