// The built program end to end, on the real clock: a local game in a
// terminal under tmux, and a game over the listen backend with the telnet
// client. Skipped when tmux, telnet or the program is not there.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/scenarios/game_nodes.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program beside the test programs' folder (build/stakora for
// build/tests/test_scenarios).
std::string program()
{
    // The link names the running test binary, so the path found does not depend on the working
    // directory. An empty result means the program is not there, and the tests skip on it.
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path p = self.parent_path().parent_path() / "stakora";
    return fs::exists(p) ? p.string() : "";
}

bool have(const char *tool)
{
    // The shell's status is 0 only when it finds the tool; what it prints is thrown away.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Reads until the command closes its output, so the call blocks that long. The exit status is
    // dropped: a command that fails shows up only as empty or missing text.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// One tmux server of this test, sessions of 80 x 25.
struct Tmux {
    // The process id keeps test programs running side by side on separate tmux servers.
    std::string socket = "stkr-e2e-" + std::to_string(::getpid());
    // Runs also when an ASSERT leaves the test early, so no session outlives it.
    ~Tmux() { run("tmux -L " + socket + " kill-server 2>/dev/null"); }
    void start(const std::string &session, const std::string &cmd)
    {
        run("tmux -L " + socket + " new-session -d -s " + session + " -x 80 -y 25 \"" + cmd + "\"");
    }
    std::string screen(const std::string &session)
    {
        return run("tmux -L " + socket + " capture-pane -p -t " + session);
    }
    void keys(const std::string &session, const std::string &keys)
    {
        run("tmux -L " + socket + " send-keys -t " + session + " " + keys);
    }
    bool wait_for(const std::string &session, const std::string &text)
    {
        // 100 tries 100 ms apart give about ten seconds, plus the time of the captures. Each try
        // sees only what is on the screen at that moment, so text shown and wiped between two
        // tries is missed.
        for (int i = 0; i < 100; i++) {
            if (screen(session).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

bool wait_file(const std::string &path)
{
    for (int i = 0; i < 100; i++) {
        // The shell creates the file empty before echo writes to it, hence the size check.
        // Existence is tested first because file_size throws on a missing file.
        if (fs::exists(path) && fs::file_size(path) > 0)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

using loopback::free_port;

TEST(EndToEnd, LocalGameInATerminal)
{
    std::string bin = program();
    if (bin.empty() || !have("tmux"))
        GTEST_SKIP() << "needs tmux and the built program";
    std::string dir = node::make();
    Tmux t;
    t.start("door", "cd " + dir + " && " + bin + " LOCAL; echo $? > exit.txt");
    ASSERT_TRUE(t.wait_for("door", "Please enter")) << t.screen("door");
    // The inner quotes keep the name and its blank as one argument, while Enter stands outside
    // them as a tmux key name.
    t.keys("door", "'Tim Tmux' Enter");
    ASSERT_TRUE(t.wait_for("door", "Initial Level")) << t.screen("door");
    t.keys("door", "Enter");
    ASSERT_TRUE(t.wait_for("door", "Score:")) << t.screen("door");
    t.keys("door", "Escape");
    ASSERT_TRUE(t.wait_for("door", "Try Again")) << t.screen("door");
    EXPECT_NE(t.screen("door").find("TIM TMUX"), std::string::npos);
    t.keys("door", "n");
    // The file is written after the program has ended, so the table read below is final.
    ASSERT_TRUE(wait_file(dir + "/exit.txt"));
    EXPECT_EQ(node::file(dir + "/exit.txt"), "0\n");
    std::vector<node::Champion> table = node::saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    // The piece drops from row 1 at level 5: 5 x (22 - 1) = 105.
    EXPECT_EQ(table[0].score, 105u);
    EXPECT_EQ(table[0].name, "TIM TMUX");
}

TEST(EndToEnd, TelnetCallerOverTheListenBackend)
{
    std::string bin = program();
    if (bin.empty() || !have("tmux") || !have("telnet"))
        GTEST_SKIP() << "needs tmux, telnet and the built program";
    std::string dir = node::make();
    std::string port = std::to_string(free_port());
    Tmux t;
    t.start("door", "cd " + dir + " && " + bin + " --com1=listen:" + port + "; echo $? > exit.txt");
    // The door must be listening before telnet dials, as telnet tries only once.
    std::this_thread::sleep_for(300ms);
    // The sleep keeps the session open after telnet ends, so its last screen can still be
    // captured.
    t.start("caller", "telnet 127.0.0.1 " + port + "; sleep 30");
    ASSERT_TRUE(t.wait_for("caller", "Initial Level")) << t.screen("caller");
    ASSERT_TRUE(t.wait_for("door", "Initial Level")) << t.screen("door");
    t.keys("caller", "Enter");
    ASSERT_TRUE(t.wait_for("caller", "Score:")) << t.screen("caller");
    t.keys("caller", "Escape");
    ASSERT_TRUE(t.wait_for("caller", "Try Again")) << t.screen("caller");
    t.keys("caller", "n");
    ASSERT_TRUE(wait_file(dir + "/exit.txt")) << t.screen("door");
    EXPECT_EQ(node::file(dir + "/exit.txt"), "0\n");
    std::vector<node::Champion> table = node::saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "TELNET CALLER");
    // Leaves room for the piece to fall one row before Esc arrives: from row 2 the drop gives 5 x
    // (22 - 2) = 100.
    EXPECT_GE(table[0].score, 100u);
    EXPECT_NE(node::file(dir + "/SCORES.TXT").find("TELNET CALLER"), std::string::npos);
}

} // namespace
