// "stakora link" started as a BBS starts a socket door (DOOR32.SYS with the
// caller's socket as its handle) against a real "stakora serve --rlogin":
// the caller plays under the drop file's alias with the charset its
// terminal answered, a second caller finds the one node busy at once, and
// the board's hang-up frees the server's node in under 100 ms.
#include <gtest/gtest.h>

#include "tests/serve/processes/server.h"

namespace {

using namespace servetest;

struct Link {
    pid_t pid = -1;
    int caller = -1; // the caller's end of the BBS's socket

    // The BBS's side: a socket to the caller, DOOR32.SYS naming it, the link door.
    void start(const std::string &dir, int port, const std::string &secret_file)
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        caller = pair[0];
        write_file(dir + "/door32.sys",
                   "2\n" + std::to_string(pair[1]) +
                       "\n115200\nTest BBS 1.0\n7\nAlice Liddell\nAlice\n90\n58\n1\n1\n");
        pid = fork();
        if (pid == 0) {
            close(pair[0]);
            const std::string where = "127.0.0.1:" + std::to_string(port);
            const std::string secret = "--secret-file=" + secret_file, drop = dir + "/door32.sys";
            execl(STAKORA_BIN, STAKORA_BIN, "link", where.c_str(), secret.c_str(),
                  "--log=/dev/null", "--", "-d", drop.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pair[1]);
    }
    int wait_end()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    ~Link()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0)
            close(caller);
    }
};

TEST(ServeLink, TheCallerPlaysAndTheBoardsHangUpFreesTheNode)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "test-bbs 127.0.0.1 tiger\n");
    write_file(dir + "/secret", "tiger\n");
    write_file(dir + "/busy.ans", "\x1b[1;31mEvery node is playing.\x1b[0m\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards", "--nodes=1",
                              "--busy-text=" + dir + "/busy.ans"}));
    Link link;
    link.start(dir, s.port, dir + "/secret");
    // The probe: a UTF-8 terminal's cursor is one column on.
    const std::string probe = read_until(link.caller, "\x1b[6n", 5000);
    ASSERT_NE(probe.find("\xe2\x94\x80\x1b[6n"), std::string::npos);
    send_bytes(link.caller, "\x1b[1;2R");
    const std::string screen = read_until(link.caller, "Initial Level:", 10000);
    ASSERT_NE(screen.find("Initial Level:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\xe2\x94\x8c"), std::string::npos) << "no UTF-8 box corner";
    EXPECT_TRUE(s.log_has("node=1 caller=Alice event=rlogin from=127.0.0.1 board=test-bbs "
                          "terminal=utf8/38400 charset=utf8"))
        << read_file(s.log);
    send_bytes(link.caller, "\r");
    ASSERT_NE(read_until(link.caller, "Score:", 10000).find("Score:"), std::string::npos);

    // The one node is taken: the next board's caller reads the sysop's text at once.
    const int other = connect_to(s.port);
    const long asked = now_ms();
    send_bytes(other, std::string("\0tiger\0Bob\0ansi\0", 16));
    const std::string busy = read_until(other, "\r\n", 2000);
    EXPECT_EQ(busy, std::string("\0\x1b[1;31mEvery node is playing.\x1b[0m\r\n", 36));
    EXPECT_LT(now_ms() - asked, 200);
    close(other);
    EXPECT_TRUE(wait_for(2000, [&] {
        return s.log_has("caller=Bob event=busy nodes=1 from=127.0.0.1 board=test-bbs");
    }));

    ASSERT_TRUE(node_taken(s.data, 1));
    const long hung_up = now_ms();
    close(link.caller);
    link.caller = -1;
    ASSERT_TRUE(wait_for(2000, [&] { return !node_taken(s.data, 1); }));
    const long freed = now_ms() - hung_up;
    EXPECT_LT(freed, 100) << "the node was freed " << freed << " ms after the hang-up";
    EXPECT_EQ(link.wait_end(), 0);
    EXPECT_TRUE(wait_for(2000, [&] { return s.log_has("node=1 caller=Alice event=end code=1"); }))
        << read_file(s.log);
    std::printf("node freed %ld ms after the board's hang-up\n", freed);
}

TEST(ServeLink, AWrongSecretIsToldToTheCaller)
{
    const std::string dir = scratch();
    write_file(dir + "/boards", "test-bbs 127.0.0.1 tiger\n");
    write_file(dir + "/secret", "lion\n");
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards"}));
    Link link;
    link.start(dir, s.port, dir + "/secret");
    read_until(link.caller, "\x1b[6n", 5000);
    send_bytes(link.caller, "\x1b[1;4R"); // a CP437 terminal
    EXPECT_NE(read_until(link.caller, "secret.", 5000)
                  .find("This door server does not know the board's secret."),
              std::string::npos);
    // The text stays on the caller's screen until a key: the BBS's menu
    // would wipe it the moment the door ends.
    const bool ended = wait_for(300, [&] { return waitpid(link.pid, nullptr, WNOHANG) != 0; });
    ASSERT_FALSE(ended) << "the link ended before a key";
    const long pressed = now_ms();
    send_bytes(link.caller, " ");
    EXPECT_EQ(link.wait_end(), 0);
    EXPECT_LT(now_ms() - pressed, 1000);
    EXPECT_FALSE(node_taken(s.data, 1));
}

TEST(ServeLink, ADoorThatConnectsToTheBBSLinksToo)
{
    // ENiGMA's io: socket: the BBS listens, the door connects (--com1=connect).
    const std::string dir = scratch();
    write_file(dir + "/boards", "test-bbs 127.0.0.1 tiger\n");
    write_file(dir + "/secret", "tiger\n");
    std::string door_sys = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nEnid\r\n";
    for (int line = 11; line <= 52; line++)
        door_sys += "0\r\n";
    write_file(dir + "/DOOR.SYS", door_sys);
    Server s;
    ASSERT_TRUE(s.start(dir, {"--rlogin", "--boards=" + dir + "/boards"}));
    const int bbs = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(bbs, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    listen(bbs, 1);
    getsockname(bbs, reinterpret_cast<sockaddr *>(&a), &len);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string where = "127.0.0.1:" + std::to_string(s.port);
        const std::string line = "--com1=connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        const std::string secret = "--secret-file=" + dir + "/secret", drop = dir + "/DOOR.SYS";
        execl(STAKORA_BIN, STAKORA_BIN, "link", where.c_str(), secret.c_str(), line.c_str(),
              "--charset1=cp437", "--", "-d", drop.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const int caller = accept(bbs, nullptr, nullptr);
    ASSERT_GE(caller, 0);
    EXPECT_NE(read_until(caller, "Initial Level:", 10000).find("Initial Level:"),
              std::string::npos);
    EXPECT_TRUE(s.log_has(
        "node=1 caller=Enid event=rlogin from=127.0.0.1 board=test-bbs terminal=cp437/38400 "
        "charset=cp437"))
        << read_file(s.log);
    close(caller);
    EXPECT_TRUE(wait_for(2000, [&] { return !node_taken(s.data, 1); }));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(bbs);
}

} // namespace
