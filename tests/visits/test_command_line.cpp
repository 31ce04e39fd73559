// What the built program says about itself: --version and --help on
// standard output with exit code 0, and a failed write of them reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kGame = STAKORA_BIN;

struct Output {
    std::string out, err;
    int code = -1;
};

// Runs the program with `args`, standard output to a pipe (or to `out_path`).
Output run(std::vector<std::string> args, const char *out_path = nullptr)
{
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    args.insert(args.begin(), kGame);
    const pid_t pid = fork();
    if (pid == 0) {
        int to = out_path ? open(out_path, O_WRONLY) : out[1];
        dup2(to, 1);
        dup2(err[1], 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Output o;
    auto drain = [](int fd, std::string &into) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            into.append(buf, static_cast<size_t>(n));
        close(fd);
    };
    drain(out[0], o.out);
    drain(err[0], o.err);
    int status = 0;
    waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

TEST(CommandLine, VersionComesFromTheProjectVersion)
{
    for (const char *opt : {"--version", "-V"}) {
        SCOPED_TRACE(opt);
        const Output o = run({opt});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out.substr(0, o.out.find('\n') + 1), "stakora " STAKORA_VERSION "\n");
        EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, HelpGivesExitCodesFilesAndExamples)
{
    const Output o = run({"--help"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out.rfind("Usage: stakora [PLATFORM OPTIONS] [--] [PROGRAM ARGUMENTS]\n", 0), 0u);
    for (const char *text :
         {"--version, -V", "\nExit codes", "  0  normal return\n",
          "  1  carrier lost, or the door could not start\n", "  2  keyboard inactivity\n",
          "  3  the sysop sent the caller back\n", "  4  the caller's time is used up\n",
          "  5  the caller logged off\n", "\nFiles", "  stkr.cfg ", "  the drop file ",
          "  hiscore.dat ", "  the two bulletins ", "  the log (--log) ", "\nExamples:\n",
          "    stakora --com1=stdio --log=", "    stakora --com1=listen:2323 "})
        EXPECT_NE(o.out.find(text), std::string::npos) << text;
    size_t from = 0;
    for (size_t nl; (nl = o.out.find('\n', from)) != std::string::npos; from = nl + 1)
        EXPECT_LE(nl - from, 79u) << o.out.substr(from, nl - from);
}

TEST(CommandLine, AFailedWriteIsNotASuccess)
{
    for (const char *opt : {"--version", "--help"}) {
        SCOPED_TRACE(opt);
        const Output o = run({opt}, "/dev/full");
        EXPECT_EQ(o.code, 1);
        EXPECT_NE(o.err.find("stakora: standard output: No space left on device"),
                  std::string::npos)
            << o.err;
    }
}

} // namespace

// The champions tool tells the log (--log) what it tells standard error
// about the table: a damaged one kept aside.
TEST(CommandLine, TheChampionsToolTellsTheLog)
{
    char tmpl[] = "/tmp/stkr-tool-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string junk(641, 'x');
    for (const auto &[name, bytes] :
         {std::pair<std::string, std::string>{"stkr.cfg", "B\r\nD\r\nS.TXT\r\nS.ANS\r\n"},
          {"hiscore.dat", junk}}) {
        const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    const Output o = run({"--log=" + dir + "/log", "champions", "--dir=" + dir, "reset"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("was damaged"), std::string::npos) << o.err;
    std::string log;
    const int fd = open((dir + "/log").c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
        log.append(buf, static_cast<size_t>(n));
    EXPECT_NE(log.find("event=error message=\"Champions table"), std::string::npos) << log;
    EXPECT_NE(log.find("was damaged"), std::string::npos) << log;
    std::filesystem::remove_all(dir);
}
