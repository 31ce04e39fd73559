// A key's path through a node beside a plain poll() echo server (reference.h)
// in the same window: a Tab at the options screen to the first byte of the
// answer.
//
//   BM_KeyEchoAfterIdle  --idle-nodes-each (8) nodes as built, as many with
//                        --tick-by-tick and two echo servers (the second the
//                        twin of the first) idle --idle-gap (60) seconds,
//                        then one Tab each, in an order that turns round;
//                        --idle-rounds (3) times. Medians and p99s (at these
//                        counts about the worst), node to echo, node to the
//                        tick-by-tick nodes, twin to echo.
//   BM_KeyCpu            --cpu-keys (40000) Tabs, each sent once the last
//                        answer came and 0.2 ms later, to one node and as
//                        many bytes to an echo server, the two in turn key
//                        by key (the same load for both): processor time per
//                        key of each, from /proc/PID/stat (user and system,
//                        in clock ticks, hence the many keys) and the
//                        scheduler's run time (schedstat, both together).
//   BM_KeySyscalls       --syscall-keys (300) Tabs 5 ms apart to a node and
//                        to an echo server, each counted by perf stat
//                        (raw_syscalls:sys_enter): system calls per key
//                        (needs perf and the right to attach).
//
// Options: --stakora=PATH, --demo=PATH as for bench_node.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "bench/caller.h"
#include "bench/node.h"
#include "bench/reference.h"

namespace {

int idle_nodes_each = 8;
int idle_gap_s = 60;
int idle_rounds = 3;
int cpu_keys = 40000;
int syscall_keys = 300;

// A Tab and the time until the first byte of the answer (ms); -1 when none
// came within two seconds.
double answer_ms(bench::Caller &c)
{
    const size_t before = c.stream().size();
    const auto t0 = bench::Clock::now();
    c.send("\t");
    while (c.stream().size() <= before)
        if (!c.pump(2000))
            return -1;
    const double ms = bench::ms_since(t0);
    c.pump(0); // the rest of the answer, if it is there already
    return ms;
}

// User and system processor time of a process so far, in seconds
// (/proc/PID/stat, fields 14 and 15).
bool user_system_seconds(pid_t pid, double &user, double &system)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return false;
    std::istringstream rest(text.substr(paren + 2));
    std::string field;
    for (int i = 3; i <= 13; i++)
        rest >> field;
    long ut = 0, st = 0;
    if (!(rest >> ut >> st))
        return false;
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    user = static_cast<double>(ut) / hz;
    system = static_cast<double>(st) / hz;
    return true;
}

void BM_KeyEchoAfterIdle(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<bench::Node>> built, ticking;
        for (int i = 0; i < idle_nodes_each; i++) {
            built.push_back(std::make_unique<bench::Node>());
            ticking.push_back(std::make_unique<bench::Node>());
            ticking.back()->flags = {"--tick-by-tick"};
            if (!built.back()->start(false) || !ticking.back()->start(false)) {
                state.SkipWithError("a node did not reach the options screen");
                return;
            }
        }
        bench::PlainEchoServer echo(bench::free_port()), twin(bench::free_port());
        if (!echo.connect() || !twin.connect()) {
            state.SkipWithError("an echo server did not start");
            return;
        }
        // Who answers, in one list: kind 0 built, 1 tick by tick, 2 echo, 3 twin.
        std::vector<std::pair<int, bench::Caller *>> who;
        for (int i = 0; i < idle_nodes_each; i++) {
            who.push_back({0, &built[i]->caller});
            who.push_back({1, &ticking[i]->caller});
        }
        who.push_back({2, &echo.caller()});
        who.push_back({3, &twin.caller()});
        std::vector<double> times[4];
        for (int round = 0; round < idle_rounds; round++) {
            std::this_thread::sleep_for(std::chrono::seconds(idle_gap_s));
            for (size_t k = 0; k < who.size(); k++) {
                const auto &[kind, caller] = who[(k + static_cast<size_t>(round) * 5) % who.size()];
                const double ms = answer_ms(*caller);
                if (ms < 0) {
                    state.SkipWithError("an answer did not come");
                    return;
                }
                times[kind].push_back(ms);
            }
        }
        for (auto *set : {&built, &ticking})
            for (auto &n : *set)
                if (n->quit(nullptr) != 0) {
                    state.SkipWithError("a node did not end with exit code 0");
                    return;
                }
        bench::echo_counters(state, times[0], times[2], times[3]);
        const double tick_median = bench::quantile(times[1], 0.5);
        state.counters["tick_median_ms"] = tick_median;
        state.counters["to_tick_median_ratio"] = bench::quantile(times[0], 0.5) / tick_median;
    }
}

// Processor time of one process: user, system (clock ticks) and run time
// (schedstat), in seconds.
struct CpuSample {
    double user = 0, system = 0, run = 0;
    bool take(pid_t pid)
    {
        run = bench::cpu_seconds(pid);
        return user_system_seconds(pid, user, system);
    }
};

// Per key of `n` between two samples, in microseconds.
void per_key(const CpuSample &a, const CpuSample &b, int n, double out[3])
{
    out[0] = (b.user - a.user) * 1e6 / n;
    out[1] = (b.system - a.system) * 1e6 / n;
    out[2] = (b.run - a.run) * 1e6 / n;
}

void BM_KeyCpu(benchmark::State &state)
{
    for (auto _ : state) {
        bench::Node node;
        bench::PlainEchoServer echo(bench::free_port());
        if (!node.start(false) || !echo.connect()) {
            state.SkipWithError("the node or the echo server did not start");
            return;
        }
        // Key by key in turn, so that both see the same load of the machine.
        CpuSample n0, e0, n1, e1;
        if (!n0.take(node.pid) || !e0.take(echo.pid())) {
            state.SkipWithError("no processor times");
            return;
        }
        for (int i = 0; i < cpu_keys; i++) {
            for (bench::Caller *c : {&node.caller, &echo.caller()}) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (answer_ms(*c) < 0) {
                    state.SkipWithError("an answer did not come");
                    return;
                }
            }
        }
        if (!n1.take(node.pid) || !e1.take(echo.pid())) {
            state.SkipWithError("no processor times");
            return;
        }
        double n[3], e[3];
        per_key(n0, n1, cpu_keys, n);
        per_key(e0, e1, cpu_keys, e);
        if (node.quit(nullptr) != 0) {
            state.SkipWithError("the node did not end with exit code 0");
            return;
        }
        state.counters["node_user_us"] = n[0];
        state.counters["node_sys_us"] = n[1];
        state.counters["node_run_us"] = n[2];
        state.counters["echo_user_us"] = e[0];
        state.counters["echo_sys_us"] = e[1];
        state.counters["echo_run_us"] = e[2];
        state.counters["run_ratio"] = n[2] / e[2];
    }
}

// System calls of `pid` counted by the kernel's tracepoint (perf stat), which
// slows the process far less than strace: a slowed node polls more.
pid_t start_count(pid_t pid, const std::string &out)
{
    const std::string target = std::to_string(pid);
    return bench::fork_child([&] {
        bench::quiet_child();
        ::execlp("perf", "perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-o", out.c_str(),
                 "-p", target.c_str(), static_cast<char *>(nullptr));
        return 97;
    });
}

// The count in perf stat's CSV output; -1 when there is none.
double counted_calls(const std::string &path)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.find("raw_syscalls:sys_enter") != std::string::npos && !line.empty() &&
            std::isdigit(static_cast<unsigned char>(line[0])))
            return std::atof(line.c_str());
    return -1;
}

// Calls per key of the process behind `c`, counted over `n` keys 5 ms apart.
double syscalls_per_key(pid_t pid, bench::Caller &c, int n, const std::string &file)
{
    const pid_t counter = start_count(pid, file);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // attached
    for (int i = 0; i < n; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (answer_ms(c) < 0)
            break;
    }
    ::kill(counter, SIGINT);
    bench::reap(counter, 5000);
    return counted_calls(file) / n;
}

void BM_KeySyscalls(benchmark::State &state)
{
    for (auto _ : state) {
        bench::Node node;
        bench::PlainEchoServer echo(bench::free_port());
        if (!node.start(false) || !echo.connect()) {
            state.SkipWithError("the node or the echo server did not start");
            return;
        }
        bench::TempDir traces{""};
        const double node_calls =
            syscalls_per_key(node.pid, node.caller, syscall_keys, traces.path() + "/node");
        const double echo_calls =
            syscalls_per_key(echo.pid(), echo.caller(), syscall_keys, traces.path() + "/echo");
        if (node.quit(nullptr) != 0) {
            state.SkipWithError("the node did not end with exit code 0");
            return;
        }
        if (echo_calls <= 0) {
            state.SkipWithError("perf counted nothing (is perf installed and may it attach?)");
            return;
        }
        state.counters["node_calls_per_key"] = node_calls;
        state.counters["echo_calls_per_key"] = echo_calls;
    }
}

BENCHMARK(BM_KeyCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KeySyscalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KeyEchoAfterIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    char self[4096] = {0};
    std::filesystem::path exe =
        ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : argv[0];
    bench::stakora_path =
        std::filesystem::absolute(
            bench::take_flag(argc, argv, "stakora",
                             (exe.parent_path().parent_path() / "stakora").string()))
            .string();
    bench::demo_path =
        std::filesystem::absolute(
            bench::take_flag(
                argc, argv, "demo",
                (std::filesystem::path(__FILE__).parent_path().parent_path() / "demo").string()))
            .string();
    auto number = [&](const char *name, const char *def) {
        return std::atoi(bench::take_flag(argc, argv, name, def).c_str());
    };
    idle_nodes_each = number("idle-nodes-each", "8");
    idle_gap_s = number("idle-gap", "60");
    idle_rounds = number("idle-rounds", "3");
    cpu_keys = number("cpu-keys", "40000");
    syscall_keys = number("syscall-keys", "300");
    if (::access(bench::stakora_path.c_str(), X_OK) != 0) {
        std::fprintf(stderr,
                     "no stakora binary at %s (build the target stakora, or --stakora=PATH)\n",
                     bench::stakora_path.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
