// DOS environment, child programs and program termination.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services/dos_process.h"

#include "platform/core/parts.h"
#include "platform/pc.h"
#include "platform/services/dos_files.h"

namespace {

// Starts child programs with fork and exec, looks up environment variables and ends the program.
// spawn_program settles the path, has the command tail cut into arguments and forks; a pipe tells
// the parent whether the exec failed, so that a program which itself returns 127 is not mistaken
// for one that never started. The console is suspended before the fork and resumed after the wait,
// whatever the outcome.
std::vector<std::string> split_blanks(const char *text)
{
    std::vector<std::string> words;
    std::string cur;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!cur.empty())
                words.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        words.push_back(cur);
    return words;
}

// The child's argument vector. A command tail "/C command" (the DOS command
// interpreter's form) becomes "-c command" for the host's shell.
std::vector<std::string> child_args(const std::string &program, const char *args)
{
    std::vector<std::string> argv{program};
    std::vector<std::string> words = split_blanks(args);
    // The tail "/C dir  /tmp" ends as the two arguments "-c" and "dir /tmp": the shell wants its
    // command in one argument, and a run of blanks shrinks to one.
    if (!words.empty() && (words[0] == "/C" || words[0] == "/c")) {
        std::string command;
        for (size_t i = 1; i < words.size(); ++i)
            command += (i > 1 ? " " : "") + words[i];
        argv.push_back("-c");
        argv.push_back(command);
        return argv;
    }
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// A Ctrl-C meant for the child must not end this process too; the former handlers return when the
// scope closes.
class IgnoreWhileChildRuns { // as system() does
public:
    IgnoreWhileChildRuns()
    {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &int_);
        sigaction(SIGQUIT, &ign, &quit_);
    }
    ~IgnoreWhileChildRuns()
    {
        sigaction(SIGINT, &int_, nullptr);
        sigaction(SIGQUIT, &quit_, nullptr);
    }

private:
    struct sigaction int_ {
    }, quit_{};
};

} // namespace

const char *dos_getenv(const char *name)
{
    if (!name)
        return nullptr;
    if (const char *v = std::getenv(name))
        return v;
    // Reached only when COMSPEC is not set; an empty SHELL counts as missing.
    if (std::strcmp(name, "COMSPEC") == 0) {
        const char *shell = std::getenv("SHELL");
        return shell && *shell ? shell : "/bin/sh";
    }
    return nullptr;
}

namespace pc {

int spawn_program(const char *program, const char *args, ConsoleBackend *console)
{
    if (!program || !*program)
        return -1;
    std::string path = program;
    if (path.find('/') != std::string::npos || path.find('\\') != std::string::npos) {
        bool exists = false;
        if (resolve_dos_path(program, path, exists) != 0 || !exists)
            return -1;
    }
    const std::vector<std::string> words = child_args(path, args);
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    if (console)
        console->suspend();
    int code = -1;
    {
        IgnoreWhileChildRuns ignore;
        const pid_t pid = ::fork();
        if (pid == 0) {
            sigset_t held;
            sigemptyset(&held);
            for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM}) {
                std::signal(sig, SIG_DFL);
                sigaddset(&held, sig);
            }
            sigaddset(&held, SIGWINCH);
            sigprocmask(SIG_UNBLOCK, &held, nullptr); // the machine holds some outside its polls
            ::execvp(argv[0], argv.data());
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::close(report[1]);
        if (pid > 0) {
            int err = 0;
            ssize_t got;
            while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
            }
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (got <= 0)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ::close(report[0]);
    }
    if (console)
        console->resume();
    note_activity();
    return code;
}

} // namespace pc

void dos_exit(int code) { throw pc::ProgramExit{code}; }
