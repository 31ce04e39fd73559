// Child programs, the DOS environment and program termination.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace {

// Runs small bodies on an inline machine and checks child programs, environment lookups and exit
// codes from outside it. Each body writes to locals captured by reference, and these are checked
// after run_inline has returned. The tests need a host with /bin/sh, and the one on signals reads
// masks from /proc.
TEST(Spawn, RunsChildProgramsAndReturnsTheirCode)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char dir[] = "/tmp/stakora-spawn-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/Out.Txt";
    // Each starts at a value other than the one expected, so a body that did not run cannot pass.
    int exit7 = 0, missing = 0, written = -1;
    scenario::run_inline(scenario::inline_config(), [&] {
        exit7 = dos_spawn("/bin/sh", "/C exit 7");
        missing = dos_spawn("/no/such/PROGRAM", "");
        // The output name has capitals and is opened again under the same spelling, so the tail
        // must keep its case. The switch works as /c as well as /C.
        const std::string cmd = "/c  echo  one   two > " + out;
        written = dos_spawn("/BIN/SH", cmd.c_str()); // found without regard to case
        return 0;
    });
    EXPECT_EQ(exit7, 7);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(written, 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "one two") << "the command tail is split at blanks";
    (void)!std::system((std::string("rm -rf ") + dir).c_str());
}

// The machine holds the hang-up and terminating signals while the program
// runs (only its polls of the host let them in); a child program starts
// with none held, and the host's mask is as before once the run is over.
TEST(Spawn, ChildStartsWithNoSignalHeld)
{
    // Reads the mask of held signals as the kernel reports it: a hexadecimal number after the
    // seven characters "SigBlk:", in which signal n is bit n - 1.
    auto blocked = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                return std::stoull(line.substr(7), nullptr, 16);
        return ~0ull;
    };
    const unsigned long long before = blocked();
    unsigned long long during = 0;
    int child = -1;
    scenario::run_inline(scenario::inline_config(), [&] {
        during = blocked();
        // grep returns 0 only if its own mask is all zeros, and a mask is inherited through fork
        // and exec, so this shows what the shell was started with.
        child = dos_spawn("/bin/sh", "/C grep -q ^SigBlk:[[:space:]]*0*$ /proc/self/status");
        return 0;
    });
    // SIGTERM is 15, for example, so its bit is 1 << 14.
    for (int sig : {SIGHUP, SIGINT, SIGTERM})
        EXPECT_TRUE(during & (1ull << (sig - 1))) << sig;
    EXPECT_EQ(child, 0) << "the child's own mask holds signals";
    EXPECT_EQ(blocked(), before);
}

TEST(Spawn, ProgramNotFoundOnThePath)
{
    int code = 0;
    scenario::run_inline(scenario::inline_config(), [&] {
        // A name without a slash is looked up on the PATH; not finding it gives the same -1 as a
        // full path that does not exist.
        code = dos_spawn("stakora-no-such-program", "x");
        return 0;
    });
    EXPECT_EQ(code, -1);
}

TEST(Environment, ComspecComesFromTheHostShell)
{
    const char *saved_shell = std::getenv("SHELL");
    // Copied, because the setenv and unsetenv calls below may invalidate the pointer getenv
    // returned.
    const std::string shell = saved_shell ? saved_shell : "";
    ::unsetenv("COMSPEC");
    // A null shell means the variable is unset, "" that it is set but empty; both fall back to
    // /bin/sh.
    struct Case {
        const char *shell;
        const char *want;
    } cases[] = {{"/bin/bash", "/bin/bash"}, {nullptr, "/bin/sh"}, {"", "/bin/sh"}};
    for (const Case &c : cases) {
        if (c.shell)
            ::setenv("SHELL", c.shell, 1);
        else
            ::unsetenv("SHELL");
        std::string got;
        scenario::run_inline(scenario::inline_config(), [&] {
            got = dos_getenv("COMSPEC");
            return 0;
        });
        EXPECT_EQ(got, c.want) << (c.shell ? c.shell : "(no SHELL)");
    }
    ::setenv("COMSPEC", "/usr/bin/dash", 1);
    ::setenv("STAKORA_TEST_VAR", "value", 1);
    std::string comspec, var;
    bool missing = false;
    scenario::run_inline(scenario::inline_config(), [&] {
        comspec = dos_getenv("COMSPEC");
        var = dos_getenv("STAKORA_TEST_VAR");
        missing = dos_getenv("STAKORA_NO_SUCH_VAR") == nullptr;
        return 0;
    });
    ::unsetenv("COMSPEC");
    ::unsetenv("STAKORA_TEST_VAR");
    if (saved_shell)
        ::setenv("SHELL", shell.c_str(), 1);
    // A COMSPEC set on the host wins over SHELL.
    EXPECT_EQ(comspec, "/usr/bin/dash");
    EXPECT_EQ(var, "value");
    EXPECT_TRUE(missing);
}

TEST(Exit, DosExitUnwindsWithItsCode)
{
    // Stays false because dos_exit does not come back to its caller; run_inline returns 4, not the
    // body's 0.
    bool after = false;
    const int code = scenario::run_inline(scenario::inline_config(), [&] {
        dos_exit(4);
        after = true;
        return 0;
    });
    EXPECT_EQ(code, 4);
    EXPECT_FALSE(after);
}

} // namespace
