// Chat (F10) with a caller on a real line: a telnet-speaking client on a
// loopback socket of the listen backend, the sysop's keys from the script.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread> // sleep_for

#include "tests/door/test_status_fixture.h"
#include "tests/support/loopback.h"

using namespace console_test;

namespace {

using loopback::free_port;

// A caller that answers no telnet options and strips them from what it sees.
class TelnetCaller {
public:
    explicit TelnetCaller(int port) : port_(port) {}

    // Runs on its own thread: connect, then act on what arrives.
    void run()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((fd_ = connect_once()) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fd_ < 0)
            return;
        bool typed = false, quit = false;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                unsigned char buf[512];
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n <= 0)
                    break;
                take(buf, n);
            }
            if (!typed && seen_.find("Sysop chat active at") != std::string::npos) {
                send("xyzzy");
                typed = true;
            }
            if (!quit && seen_.find("Sysop chat ended at") != std::string::npos) {
                send("Q");
                quit = true;
            }
        }
        ::close(fd_);
    }
    std::string seen() const { return seen_; }

private:
    int connect_once()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        ::close(fd);
        return -1;
    }
    void send(const char *s) { (void)!::write(fd_, s, std::strlen(s)); }
    void take(const unsigned char *b, ssize_t n)
    {
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char c = b[i];
            if (iac_ == 0 && c == 255) {
                iac_ = 1;
                continue;
            }
            if (iac_ == 1) {
                if (c == 255) {
                    seen_ += static_cast<char>(c);
                    iac_ = 0;
                } else if (c >= 251 && c <= 254)
                    iac_ = 2; // WILL, WONT, DO, DONT + option
                else if (c == 250)
                    iac_ = 3; // subnegotiation up to IAC SE
                else
                    iac_ = 0;
                continue;
            }
            if (iac_ == 2) {
                iac_ = 0;
                continue;
            }
            if (iac_ == 3) {
                if (c == 240)
                    iac_ = 0;
                continue;
            }
            seen_ += static_cast<char>(c);
        }
    }

    int port_;
    int fd_ = -1;
    int iac_ = 0;
    std::string seen_;
};

TEST(ChatLine, CallerOnATelnetSocket)
{
    int port = free_port();
    scenario::Scenario s;
    s.cfg.clock = pc::ClockKind::Real;
    s.cfg.com[0].backend = pc::LineKind::Listen;
    s.cfg.com[0].target = "127.0.0.1:" + std::to_string(port);
    pc::ScriptStep esc = scenario::sysop_key_word(0x011B, "xyzzy");
    esc.on_screen = true;
    s.cfg.script = {scenario::sysop_key_word(KEY_F10), esc};
    s.body = [] {
        visit_defaults();
        start_visit();
        int k = wait_keypress();
        scenario::report("key", k);
        finish_visit();
        return 0;
    };
    scenario::Helper caller([port] {
        TelnetCaller c(port);
        c.run();
        return c.seen();
    });
    scenario::Result r = scenario::run(s);
    std::string seen = caller.result();
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::reported(r, "key"), std::to_string('Q'));
    size_t active = seen.find("Press (ESC) to end chat mode. Sysop chat active at ");
    size_t echo = seen.find("xyzzy");
    size_t ended = seen.find("\r\nSysop chat ended at ");
    ASSERT_NE(active, std::string::npos) << seen;
    ASSERT_NE(echo, std::string::npos) << seen;
    ASSERT_NE(ended, std::string::npos) << seen;
    EXPECT_LT(active, echo);
    EXPECT_LT(echo, ended);
    // The local echo was seen by the sysop's ESC step (it waits for it on
    // the screen); the chat's end then cleared the screen.
    EXPECT_NE(r.screen.find("Sysop chat ended at"), std::string::npos);
}

} // namespace
