// The curses console on a real terminal: the demo program runs under tmux,
// and the test reads the pane back (text and colours), types keys into it,
// and checks that the terminal is left as it was found, however the program
// ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/machine/terminal.h"

namespace {

// Runs the demo in a private tmux server, types into its pane and compares the screen, decoded
// keys, exit code and terminal modes with what is wanted. DemoInTmux owns the server and a
// temporary directory, where a generated script leaves small files; tests follow progress by
// polling those files and the pane. A test must wait for the demo to be ready before it sends keys
// or signals, and for its end before it checks the exit code or the restored terminal.
// parse_capture turns a coloured capture into characters with PC attributes. The last test calls
// the console functions directly.
std::string shell(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string demo_path()
{
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. On
    // failure it is empty; rfind then gives npos, adding 1 wraps to 0, and the result is the bare
    // demo name.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/') + 1) + "test_curses_demo";
}

// A file that can't be opened reads as empty, which is what lets the waits below poll for files
// the script has yet to write.
std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One tmux server of our own, with the demo in its only pane. The pane's
// shell notes the terminal modes before and after the demo and its exit
// code, then stays, so the pane can still be read.
class DemoInTmux {
public:
    // Returns once tmux has been told to start the script, not when the demo is up; call
    // wait_ready before using the pane.
    explicit DemoInTmux(const std::string &term)
    {
        char tmpl[] = "/tmp/stakora-curses-XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::ofstream script(dir_ + "/run.sh");
        // The order matters. The exit code is saved straight after the demo, before another
        // command replaces it, and the "after" file comes last, so once that has content "rc" is
        // complete too. The core limit of 0 keeps the fatal signal tests from leaving core files.
        script << "ulimit -c 0\n"
               << "stty -g > " << dir_ << "/before\n"
               << "TERM=" << term << " " << demo_path() << " --console=curses -- " << dir_
               << "/pid " << dir_ << "/child.sh 2> " << dir_ << "/stderr\n"
               << "echo $? > " << dir_ << "/rc\n"
               << "stty -g > " << dir_ << "/after\n"
               << "exec sleep 600\n";
        // Closing flushes the text to disk; a script still in the stream's buffer could be read
        // empty or cut short by the shell.
        script.close();
        // The child program: the terminal modes it finds, then a pause so
        // the pane can be looked at while it runs.
        std::ofstream child(dir_ + "/child.sh");
        child << "stty -g > " << dir_ << "/child\nsleep 1\n";
        child.close();
        // The session is detached, so the tests need no terminal of their own, and the fixed size
        // keeps captured rows alike everywhere.
        tmux("new-session -d -x 100 -y 30 'sh " + dir_ + "/run.sh'");
    }
    // Stops the server first, since its shell and socket live in the directory removed next. This
    // also runs when a failed ASSERT leaves the test early.
    ~DemoInTmux()
    {
        tmux("kill-server");
        shell("rm -rf '" + dir_ + "'");
    }

    // The private socket and empty configuration keep the user's own tmux server and settings out
    // of the test. Error output is merged in, so a tmux failure shows up in the text the tests
    // print.
    std::string tmux(const std::string &args) const
    {
        return shell("tmux -S '" + dir_ + "/sock' -f /dev/null " + args + " 2>&1");
    }
    std::string pane(bool colours = false) const
    {
        return tmux(std::string("capture-pane -p") + (colours ? " -e" : ""));
    }
    // Rows count from 0, so row 10 takes eleven reads; the loop does all its work in the
    // condition.
    std::string pane_row(int row) const
    {
        std::istringstream s(pane());
        std::string line;
        for (int i = 0; i <= row && std::getline(s, line); ++i) {
        }
        return line;
    }
    // Asks tmux to expand a format such as #{alternate_on}; the newlines at the end are cut so
    // that the result can be compared exactly.
    std::string show(const std::string &format) const
    {
        std::string s = tmux("display -p '" + format + "'");
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // The text goes through the shell unquoted, so it may hold tmux options as well as key names:
    // "-l é" sends the letter literally.
    void send(const std::string &keys) const { tmux("send-keys " + keys); }
    std::string file(const std::string &name) const { return read_file(dir_ + "/" + name); }

    template <class Pred> bool wait_for(Pred pred) const
    {
        // Up to 250 tries with 20 ms between them: at least 5 s before giving up, plus the time
        // the predicate takes, which often starts a tmux client.
        for (int i = 0; i < 250; ++i) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool wait_ready() const
    {
        // Both are needed: the signal tests read the process number, and "count 0" shows that the
        // demo has drawn its screen and taken no key yet.
        return wait_for(
            [&] { return !file("pid").empty() && pane().find("count 0") != std::string::npos; });
    }
    bool wait_ended() const
    {
        return wait_for([&] { return !file("after").empty(); });
    }

    // The terminal as the demo found it: same modes, main screen again, the
    // demo's screen gone.
    void expect_terminal_restored() const
    {
        // Without this check, two missing files would compare as equal below and the test would
        // pass with nothing recorded.
        EXPECT_FALSE(file("before").empty());
        EXPECT_EQ(file("after"), file("before"));
        EXPECT_EQ(show("#{alternate_on}"), "0");
        EXPECT_EQ(pane().find("STAKORA"), std::string::npos);
    }

private:
    std::string dir_;
};

// A pane captured with its colours, as PC cells.
struct Shown {
    char32_t ch;
    uint8_t attr;
};

// Walks the capture once, keeping the current colours and giving them to each character it stores.
// Line ends start a new row but leave the colours alone, as only an escape sequence changes them.
std::vector<std::vector<Shown>> parse_capture(const std::string &s)
{
    // ANSI numbers have red as 1 and blue as 4, the PC has them the other way round; the table
    // swaps those two bits, so ANSI 3, yellow, becomes 6.
    static constexpr uint8_t PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::vector<std::vector<Shown>> rows(1);
    int fg = 7, bg = 0;
    // Bright and bold are kept apart because different codes end them: 22 clears bold only, a new
    // basic colour clears bright only. Either one sets the PC's intensity bit.
    bool bright = false, bold = false, blink = false;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
            // Finds the letter that ends the sequence. Those ending in m set colours, others are
            // skipped, and one with no end stops the parse.
            size_t end = s.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
            if (end == std::string::npos)
                break;
            if (s[end] == 'm') {
                std::vector<int> v;
                std::istringstream params(s.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(params, p, ';'))
                    v.push_back(p.empty() ? 0 : std::stoi(p));
                // A sequence without parameters means reset, the same as 0.
                if (v.empty())
                    v.push_back(0);
                for (size_t k = 0; k < v.size(); ++k) {
                    int n = v[k];
                    if (n == 0) {
                        fg = 7;
                        bg = 0;
                        bright = bold = blink = false;
                    } else if (n == 1)
                        bold = true;
                    else if (n == 5)
                        blink = true;
                    else if (n == 22)
                        bold = false;
                    else if (n == 25)
                        blink = false;
                    else if (n >= 30 && n <= 37) {
                        fg = n - 30;
                        bright = false;
                    } else if (n == 39) {
                        fg = 7;
                        bright = false;
                    } else if (n >= 40 && n <= 47)
                        bg = n - 40;
                    else if (n == 49)
                        bg = 0;
                    else if (n >= 90 && n <= 97) {
                        fg = n - 90;
                        bright = true;
                    } else if ((n == 38 || n == 48) && k + 2 < v.size() && v[k + 1] == 5) {
                        // An indexed colour: 38;5;12 gives foreground 4 with bright set, which is
                        // PC colour 9. Background keeps only three bits.
                        int c = v[k + 2];
                        if (n == 38) {
                            fg = c & 7;
                            bright = c >= 8;
                        } else
                            bg = c & 7;
                        // Steps over the 5 and the index; otherwise the 5 would be taken for the
                        // blink code.
                        k += 2;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        if (b == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        // The lead byte gives the UTF-8 length and its own low bits, and each following byte adds
        // six more: E2 96 91 starts as 2 and ends as 2591, the light shade.
        int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len && i + k < s.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        // Low three bits foreground, then intensity, three bits of background, and blink on top.
        // Bright ANSI yellow on blue is 6 with 8, and 1 shifted by four: 0x1E.
        uint8_t attr = static_cast<uint8_t>(PC_COLOUR[fg] | (bright || bold ? 8 : 0) |
                                            PC_COLOUR[bg] << 4 | (blink ? 0x80 : 0));
        rows.back().push_back({cp, attr});
    }
    return rows;
}

class CursesConsole : public testing::Test {
protected:
    void SetUp() override
    {
        // Without tmux the test is skipped, but a demo that is missing or can't be run is a
        // failure.
        if (!have_tmux())
            GTEST_SKIP() << "tmux is not installed";
        ASSERT_EQ(access(demo_path().c_str(), X_OK), 0) << demo_path();
    }
};

} // namespace

// The demo's screen, in both colour schemes: 16 colours, and 8 with bold.
TEST_F(CursesConsole, ShowsTheScreenWithGlyphsAndColours)
{
    for (const char *term : {"xterm-256color", "screen"}) {
        SCOPED_TRACE(term);
        DemoInTmux demo(term);
        ASSERT_TRUE(demo.wait_ready()) << demo.pane() << demo.file("stderr");
        auto rows = parse_capture(demo.pane(true));
        // The checks below index rows up to 4.
        ASSERT_GE(rows.size(), 5u);

        struct Want {
            int row, col;
            char32_t ch;
            uint8_t attr;
        };
        std::vector<Want> want;
        const std::string title = "STAKORA";
        for (size_t i = 0; i < title.size(); ++i)
            want.push_back({0, static_cast<int>(i), char32_t(title[i]), 0x1E});
        // The cell after the title must be back to grey on black, so its colours don't run on.
        want.push_back({0, 7, U' ', 0x07});
        const std::string blink = "blink";
        for (size_t i = 0; i < blink.size(); ++i)
            want.push_back({0, 8 + static_cast<int>(i), char32_t(blink[i]), 0x84});
        const char32_t glyphs[] = {U'░', U'▒', U'▓', U'█', U'╔', U'═',
                                   U'╗', U'☺', U'♥', U'■', U'é'};
        for (size_t i = 0; i < std::size(glyphs); ++i)
            want.push_back({2, static_cast<int>(i), glyphs[i], 0x1E});
        for (int fg = 0; fg < 16; ++fg)
            want.push_back({3, fg, U'X', static_cast<uint8_t>(fg)});
        // Only eight backgrounds, since the top bit of the attribute means blink.
        for (int bg = 0; bg < 8; ++bg)
            want.push_back({4, bg, U'Y', static_cast<uint8_t>(bg << 4 | 0x0F)});

        for (const Want &w : want) {
            SCOPED_TRACE("row " + std::to_string(w.row) + " col " + std::to_string(w.col));
            // A captured row may be shorter than the column wanted; this stops before the index
            // goes past its end.
            ASSERT_LT(static_cast<size_t>(w.col), rows[w.row].size());
            EXPECT_EQ(static_cast<uint32_t>(rows[w.row][w.col].ch), static_cast<uint32_t>(w.ch));
            EXPECT_EQ(rows[w.row][w.col].attr, w.attr);
        }
        // Row first, then column, both counted from 0.
        EXPECT_EQ(demo.show("#{cursor_y},#{cursor_x}"), "12,4");
        EXPECT_EQ(demo.show("#{alternate_on}"), "1");
        demo.send("q");
        ASSERT_TRUE(demo.wait_ended());
        EXPECT_EQ(demo.file("rc"), "0\n");
        demo.expect_terminal_restored();
    }
}

TEST_F(CursesConsole, KeysReachTheBiosQueueDecoded)
{
    struct Case {
        const char *tmux_keys;
        const char *word;
    };
    // The high byte is the scan code and the low byte the character: 1E61 is the A key with "a".
    // Function, cursor and Alt keys have 0 as character, while é has no scan code and comes as 82,
    // its place in code page 437.
    const Case cases[] = {
        {"a", "1E61"},    {"Enter", "1C0D"}, {"BSpace", "0E08"}, {"Tab", "0F09"},
        {"F1", "3B00"},   {"F5", "3F00"},    {"F10", "4400"},    {"Up", "4800"},
        {"Left", "4B00"}, {"Home", "4700"},  {"End", "4F00"},    {"NPage", "5100"},
        {"DC", "5300"},   {"M-x", "2D00"},   {"M-h", "2300"},    {"Escape", "011B"},
        {"-l é", "0082"},
    };
    DemoInTmux demo("xterm-256color");
    ASSERT_TRUE(demo.wait_ready()) << demo.pane() << demo.file("stderr");
    int count = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.tmux_keys);
        demo.send(k.tmux_keys);
        // The running count makes each key press arrive exactly once; a doubled or lost key would
        // put this case or the next one off.
        std::string want =
            "key " + std::string(k.word) + " count " + std::to_string(++count) + " breaks 0";
        EXPECT_TRUE(demo.wait_for([&] { return demo.pane_row(10) == want; })) << demo.pane_row(10);
    }
    // Ctrl-C is the local break: interrupt 23h, not a key.
    demo.send("C-c");
    // The last key and the count must stay as they were and only the breaks go up, so Ctrl-C never
    // entered the queue.
    std::string want = "key " + std::string(std::end(cases)[-1].word) + " count " +
                       std::to_string(count) + " breaks 1";
    EXPECT_TRUE(demo.wait_for([&] { return demo.pane_row(10).find(want) == 0; }))
        << demo.pane_row(10);
    demo.send("q");
    ASSERT_TRUE(demo.wait_ended());
    EXPECT_EQ(demo.file("rc"), "0\n");
    demo.expect_terminal_restored();
}

// A child program gets the terminal as it was and the screen back after.
TEST_F(CursesConsole, ChildProgramGetsTheTerminal)
{
    DemoInTmux demo("xterm-256color");
    ASSERT_TRUE(demo.wait_ready()) << demo.pane() << demo.file("stderr");
    demo.send("s");
    ASSERT_TRUE(demo.wait_for([&] { return !demo.file("child").empty(); }));
    EXPECT_EQ(demo.file("child"), demo.file("before"));
    // Must be asked while the child is in its one-second pause, as the demo takes the alternate
    // screen back afterwards.
    EXPECT_EQ(demo.show("#{alternate_on}"), "0");
    // Back: the screen drawn again, keys read again.
    EXPECT_TRUE(demo.wait_for([&] {
        return demo.show("#{alternate_on}") == "1" && demo.pane().find("STAKORA") == 0;
    })) << demo.pane();
    demo.send("a");
    // The "s" that started the child was key 1, so 2 here means nothing was lost or added while
    // the child had the terminal.
    EXPECT_TRUE(demo.wait_for([&] { return demo.pane_row(10) == "key 1E61 count 2 breaks 0"; }))
        << demo.pane_row(10);
    demo.send("q");
    ASSERT_TRUE(demo.wait_ended());
    demo.expect_terminal_restored();
}

TEST_F(CursesConsole, TerminalRestoredAfterASignal)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        DemoInTmux demo("xterm-256color");
        ASSERT_TRUE(demo.wait_ready()) << demo.pane() << demo.file("stderr");
        // The number comes from the demo's own file, because the pane's direct process is the
        // shell around it.
        pid_t pid = static_cast<pid_t>(std::stol(demo.file("pid")));
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(demo.wait_ended()) << demo.pane();
        // Code 1 means the demo ended by its own exit; killed outright by SIGTERM, the shell would
        // have noted 143.
        EXPECT_EQ(demo.file("rc"), "1\n");
        EXPECT_NE(demo.file("stderr").find("signal"), std::string::npos) << demo.file("stderr");
        demo.expect_terminal_restored();
    }
}

// A death that never reaches the ordinary ways out: the modes and the main
// screen come back all the same, and the process still dies of the signal.
TEST_F(CursesConsole, TerminalRestoredAfterAFatalSignal)
{
    for (int sig : {SIGQUIT, SIGABRT, SIGILL}) {
        SCOPED_TRACE(strsignal(sig));
        DemoInTmux demo("xterm-256color");
        ASSERT_TRUE(demo.wait_ready()) << demo.pane() << demo.file("stderr");
        EXPECT_EQ(demo.show("#{alternate_on}"), "1");
        pid_t pid = static_cast<pid_t>(std::stol(demo.file("pid")));
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(demo.wait_ended()) << demo.pane();
        // The shell gives 128 plus the number for a death by signal, such as 134 for SIGABRT, so a
        // handler that tidied up and then exited normally would fail here.
        EXPECT_EQ(demo.file("rc"), std::to_string(128 + sig) + "\n");
        demo.expect_terminal_restored();
    }
}

TEST(CursesConsoleChoice, WithoutATerminalOrWithAnUnknownKind)
{
    // An unknown kind stops at the options: make_console only gets known ones.
    std::string error;
    pc::MachineConfig cfg;
    char arg0[] = "stakora", arg1[] = "--console=vga";
    char *argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(pc::parse_options(2, argv, cfg, error), -1);
    EXPECT_NE(error.find("vga"), std::string::npos);

    // Standard input is swapped for /dev/null, which is no terminal, and the saved copy put back
    // before the checks so that later tests find it unchanged.
    int saved = dup(0);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    // Drops the message from the option check above, so the text examined below can only come from
    // make_console.
    error.clear();
    auto console = pc::make_console(pc::ConsoleKind::Curses, error);
    dup2(saved, 0);
    close(saved);
    close(null_fd);
    EXPECT_EQ(console, nullptr);
    EXPECT_NE(error.find("--console=none"), std::string::npos) << error;
}
