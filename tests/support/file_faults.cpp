/*
 * Runs a workload in a forked child under a fault plan and brings back over a pipe what happened.
 * The child sends a fixed-size report and then, when counting, the names of the calls; the parent
 * reads to the end, reaps the child and builds the result. A child that ends at the chosen call
 * sends no report, and that absence is part of how a crash is recognised. The number of calls
 * counted can then be spread into single fault cases, one run each.
 */
#include "tests/support/file_faults.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

// The names of the calls seen, kept by the child when counting.
std::string *g_names = nullptr;

// Crosses the pipe as raw bytes, so the name is copied in: a pointer from the child would mean
// nothing in the parent.
struct Report {
    long calls;
    int hit;
    char hit_call[32];
};

void write_report(int fd, const files::FaultPlan &plan)
{
    Report r{plan.calls, plan.hit_call != nullptr, {}};
    if (plan.hit_call)
        std::snprintf(r.hit_call, sizeof r.hit_call, "%s", plan.hit_call);
    (void)!::write(fd, &r, sizeof r);
    if (g_names)
        (void)!::write(fd, g_names->data(), g_names->size());
}

// Reads everything until the child closes its end (or the time is up).
std::string read_all(int fd, int timeout_ms)
{
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            return out;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

FaultRun run_child(const std::function<int()> &workload, files::FaultPlan plan, int timeout_ms,
                   bool names)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return {};
    // The child inherits copies of unwritten stdio buffers; flushed here, their text cannot appear
    // twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string seen;
        g_names = names ? &seen : nullptr;
        if (names)
            plan.on_call = [](const char *call) {
                *g_names += call;
                *g_names += ' ';
            };
        files::fault_plan = &plan;
        const int code = workload();
        files::fault_plan = nullptr;
        write_report(pipefd[1], plan);
        ::_exit(code & 0xFF);
    }
    ::close(pipefd[1]);
    // Reading comes before waiting, since a child with more names than the pipe holds would block
    // in its write and never exit.
    const std::string got = read_all(pipefd[0], timeout_ms);
    ::close(pipefd[0]);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        pollfd none{};
        for (int waited = 0; waited < timeout_ms && ::waitpid(pid, &status, WNOHANG) == 0;
             waited += 5)
            ::poll(&none, 0, 5);
        // Gives 0 only while the child still runs. Once it was reaped above, this returns -1 and
        // leaves `status` alone.
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FaultRun r;
            r.exit_code = -2;
            return r;
        }
    }
    FaultRun r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A workload may itself return kCrashStatus, but then its report has arrived, so it is not
    // taken for a crash.
    r.crashed = plan.crash && r.exit_code == files::kCrashStatus && got.size() < sizeof(Report);
    if (got.size() >= sizeof(Report)) {
        Report rep;
        std::memcpy(&rep, got.data(), sizeof rep);
        r.calls = rep.calls;
        r.hit = rep.hit != 0;
        r.hit_call = rep.hit_call;
        r.calls_seen = got.substr(sizeof rep);
    } else {
        r.calls = -1;
        r.hit = r.crashed;
    }
    return r;
}

} // namespace

FaultRun run_under_plan(const std::function<int()> &workload, files::FaultPlan plan, int timeout_ms)
{
    return run_child(workload, plan, timeout_ms, false);
}

FaultRun count_calls(const std::function<int()> &workload)
{
    return run_child(workload, files::FaultPlan{}, 20000, true);
}

std::string FaultCase::name() const
{
    const char *e = error == EIO      ? "EIO"
                    : error == ENOSPC ? "ENOSPC"
                    : error == EACCES ? "EACCES"
                                      : nullptr;
    char buf[64];
    if (error == 0)
        std::snprintf(buf, sizeof buf, "call %ld crash", at);
    else if (e)
        std::snprintf(buf, sizeof buf, "call %ld %s", at, e);
    else
        std::snprintf(buf, sizeof buf, "call %ld errno %d", at, error);
    return buf;
}

std::vector<FaultCase> sweep_cases(long calls, std::vector<int> errors)
{
    std::vector<FaultCase> cases;
    // Calls are numbered from 1. Two calls with {EIO} give 1 EIO, 1 crash, 2 EIO, 2 crash; a count
    // of 0 or -1 gives no cases.
    for (long at = 1; at <= calls; ++at) {
        for (int e : errors)
            cases.push_back({at, e});
        cases.push_back({at, 0});
    }
    return cases;
}

} // namespace test_support
