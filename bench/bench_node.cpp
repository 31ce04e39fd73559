// Whole nodes: the built `stakora` binary, each on a private copy of the demo
// folder, its COM1 a `listen` line on loopback with a plain-socket caller,
// no console, the real clock.
//
//   BM_NodeSideBySide  two nodes at once: the game as built and the same game
//                      with --busy-poll (no idle sleeping). For each: start-up
//                      to the caller's first data byte and to the whole options
//                      screen; processor time while the caller idles at the
//                      options screen (--idle-seconds, default 10); processor
//                      time through a level-10 game with no keys (Space five
//                      times takes the level from 5 to 10, then Enter; the game
//                      ends by itself when the field is full), from Enter to
//                      "Try Again"; bytes sent per piece in that game; then N,
//                      exit code 0 and the peak resident size of the node.
//   BM_IdleSyscalls    one node at the options screen as built, one with
//                      --tick-by-tick and one bare tick loop, each under
//                      strace for --syscall-seconds (20): system calls made.
//   BM_IdleNodes       20 or 100 nodes as built (or --idle-nodes=N more),
//                      each caller at the options screen, beside as many bare
//                      tick loops: total and per-node processor time over
//                      --nodes-seconds (default 20), per loop, and the ratio;
//                      then Esc and N on each.
//   BM_OptionsKeyEcho  a Tab at the options screen to the first byte of the
//                      answer, beside two plain echo servers (the second one
//                      gives the spread between equal processes), --keys (1000) each.
//
// Processor time is read from /proc (bench::cpu_seconds) at both ends of a
// window and given as a percentage of one core; peak memory is ru_maxrss of
// the reaped child. Options: --stakora=PATH (default: next to this program's
// folder), --demo=PATH (default: the repository's demo folder), --keys=N.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/caller.h"
#include "bench/node.h"
#include "bench/reference.h"

namespace {

using bench::demo_path;
using bench::kOptionsEnd;
using bench::kTryAgain;
using bench::Node;
using bench::stakora_path;

int idle_seconds = 10;
int nodes_seconds = 65;
int keys = 1000;
int syscall_seconds = 20;

// Pieces dealt in a game and the bytes sent for them: from the first draw of
// the next-piece panel after `from` to the champions screen, and the piece
// count the statistics panel shows last (its Sum field at row 12, column 60).
bool piece_figures(const std::string &s, size_t from, size_t end, double &pieces, double &bytes)
{
    const size_t first = s.find("\x1b[12;12H", from);
    const size_t champions = s.rfind("\x1b[H", end);
    const size_t sum = s.rfind("\x1b[12;60H", champions);
    if (first == std::string::npos || champions == std::string::npos || sum == std::string::npos ||
        sum < first || champions < first)
        return false;
    pieces = std::atof(s.substr(sum + 8, 4).c_str());
    bytes = static_cast<double>(champions - first);
    return pieces > 0;
}

void BM_NodeSideBySide(benchmark::State &state)
{
    for (auto _ : state) {
        Node built, busy;
        if (!built.start(false) || !busy.start(true)) {
            state.SkipWithError("a node did not reach the options screen");
            return;
        }
        Node *nodes[2] = {&built, &busy};
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // The caller idles at the options screen.
        double cpu0[2], cpu1[2];
        auto t0 = bench::Clock::now();
        for (int i = 0; i < 2; i++)
            cpu0[i] = bench::cpu_seconds(nodes[i]->pid);
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        for (int i = 0; i < 2; i++)
            cpu1[i] = bench::cpu_seconds(nodes[i]->pid);
        const double idle_wall = bench::ms_since(t0) / 1000.0;
        double idle_pct[2];
        for (int i = 0; i < 2; i++)
            idle_pct[i] = 100.0 * (cpu1[i] - cpu0[i]) / idle_wall;

        // Level 10, then a game with no keys until the field is full.
        size_t enter_at[2];
        for (Node *n : nodes) {
            const size_t from = n->caller.stream().size();
            n->caller.send("     ");
            if (n->caller.wait_for(" 10", 5000, from) == std::string::npos) {
                state.SkipWithError("the level did not reach 10");
                return;
            }
        }
        bench::Clock::time_point start[2], end[2];
        for (int i = 0; i < 2; i++) {
            enter_at[i] = nodes[i]->caller.stream().size();
            start[i] = bench::Clock::now();
            cpu0[i] = bench::cpu_seconds(nodes[i]->pid);
            nodes[i]->caller.send("\r");
        }
        size_t try_at[2] = {std::string::npos, std::string::npos};
        const auto game_t0 = bench::Clock::now();
        while ((try_at[0] == std::string::npos || try_at[1] == std::string::npos) &&
               bench::ms_since(game_t0) < 180000) {
            for (int i = 0; i < 2; i++) {
                if (try_at[i] != std::string::npos)
                    continue;
                nodes[i]->caller.pump(5);
                try_at[i] = nodes[i]->caller.stream().find(kTryAgain, enter_at[i]);
                if (try_at[i] != std::string::npos) {
                    cpu1[i] = bench::cpu_seconds(nodes[i]->pid);
                    end[i] = bench::Clock::now();
                }
            }
        }
        if (try_at[0] == std::string::npos || try_at[1] == std::string::npos) {
            state.SkipWithError("a game did not end");
            return;
        }
        double play_pct[2], play_s[2];
        for (int i = 0; i < 2; i++) {
            play_s[i] = std::chrono::duration<double>(end[i] - start[i]).count();
            play_pct[i] = 100.0 * (cpu1[i] - cpu0[i]) / play_s[i];
        }
        double pieces = 0, piece_bytes = 0;
        if (!piece_figures(built.caller.stream(), enter_at[0], try_at[0], pieces, piece_bytes)) {
            state.SkipWithError("no pieces found in the game's output");
            return;
        }

        rusage ru[2];
        for (int i = 0; i < 2; i++) {
            nodes[i]->caller.send("N");
            if (nodes[i]->finish(&ru[i]) != 0) {
                state.SkipWithError("a node did not end with exit code 0");
                return;
            }
        }
        state.counters["startup_first_byte_ms"] = built.first_byte_ms;
        state.counters["startup_options_ms"] = built.options_ms;
        state.counters["idle_cpu_pct"] = idle_pct[0];
        state.counters["idle_busy_cpu_pct"] = idle_pct[1];
        if (idle_pct[0] > 0)
            state.counters["idle_ratio"] = idle_pct[1] / idle_pct[0];
        state.counters["play_s"] = play_s[0];
        state.counters["play_cpu_pct"] = play_pct[0];
        state.counters["play_busy_cpu_pct"] = play_pct[1];
        if (play_pct[0] > 0)
            state.counters["play_ratio"] = play_pct[1] / play_pct[0];
        state.counters["pieces"] = pieces;
        state.counters["bytes_per_piece"] = piece_bytes / pieces;
        state.counters["maxrss_MB"] = static_cast<double>(ru[0].ru_maxrss) / 1024.0;
        state.counters["busy_maxrss_MB"] = static_cast<double>(ru[1].ru_maxrss) / 1024.0;
    }
}

// N nodes at the options screen beside N bare tick loops (bench/reference.h),
// all started before the window: processor time per node and per loop over
// the same --nodes-seconds, and their ratio.
void BM_IdleNodes(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<Node>> nodes;
        std::vector<pid_t> loops;
        struct Loops {
            std::vector<pid_t> &pids;
            ~Loops()
            {
                for (pid_t p : pids)
                    bench::stop_child(p);
            }
        } stop_loops{loops};
        for (int i = 0; i < count; i++) {
            nodes.push_back(std::make_unique<Node>());
            if (!nodes.back()->spawn(false)) {
                state.SkipWithError("a node did not start");
                return;
            }
            loops.push_back(bench::start_bare_tick_loop());
        }
        std::vector<double> startup;
        for (auto &n : nodes) {
            if (!n->reach_options()) {
                state.SkipWithError("a node did not reach the options screen");
                return;
            }
            startup.push_back(n->options_ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double cpu0 = 0, cpu1 = 0, loop0 = 0, loop1 = 0;
        const auto t0 = bench::Clock::now();
        for (size_t i = 0; i < nodes.size(); i++) {
            cpu0 += bench::cpu_seconds(nodes[i]->pid);
            loop0 += bench::cpu_seconds(loops[i]);
        }
        std::this_thread::sleep_for(std::chrono::seconds(nodes_seconds));
        for (size_t i = 0; i < nodes.size(); i++) {
            cpu1 += bench::cpu_seconds(nodes[i]->pid);
            loop1 += bench::cpu_seconds(loops[i]);
        }
        const double wall = bench::ms_since(t0) / 1000.0;
        for (auto &n : nodes)
            n->send_esc();
        for (auto &n : nodes)
            n->answer_no();
        double peak_kb = 0;
        for (auto &n : nodes) {
            rusage ru{};
            if (n->finish(&ru) != 0) {
                state.SkipWithError("a node did not end with exit code 0");
                return;
            }
            peak_kb = std::max(peak_kb, static_cast<double>(ru.ru_maxrss));
        }
        const double node_pct = 100.0 * (cpu1 - cpu0) / wall / count;
        const double loop_pct = 100.0 * (loop1 - loop0) / wall / count;
        state.counters["window_s"] = wall;
        state.counters["total_cpu_pct"] = 100.0 * (cpu1 - cpu0) / wall;
        state.counters["per_node_cpu_pct"] = node_pct;
        state.counters["bare_loop_cpu_pct"] = loop_pct;
        if (loop_pct > 0)
            state.counters["node_to_bare"] = node_pct / loop_pct;
        state.counters["startup_options_median_ms"] = bench::quantile(startup, 0.5);
        state.counters["maxrss_max_MB"] = peak_kb / 1024.0;
    }
}

// strace -f attached to `pid`, writing one line per call to `out`.
pid_t start_trace(pid_t pid, const std::string &out)
{
    const std::string target = std::to_string(pid);
    return bench::fork_child([&] {
        bench::quiet_child();
        ::execlp("strace", "strace", "-f", "-qq", "-o", out.c_str(), "-p", target.c_str(),
                 static_cast<char *>(nullptr));
        return 97;
    });
}

// System calls in a trace: a call cut in two by a wait is one; signals and
// exits are not calls.
long calls_in_trace(const std::string &path)
{
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("resumed>") == std::string::npos && line.find("+++") == std::string::npos &&
            line.find("---") == std::string::npos)
            n++;
    return n;
}

// One node at the options screen as built, one --tick-by-tick and one bare
// tick loop, each under strace for the same --syscall-seconds (20): the
// system calls each made in that window.
void BM_IdleSyscalls(benchmark::State &state)
{
    for (auto _ : state) {
        Node built, ticking;
        ticking.flags = {"--tick-by-tick"};
        if (!built.start(false) || !ticking.start(false)) {
            state.SkipWithError("a node did not reach the options screen");
            return;
        }
        const pid_t loop = bench::start_bare_tick_loop();
        struct StopLoop {
            pid_t pid;
            ~StopLoop() { bench::stop_child(pid); }
        } stop_loop{loop};
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bench::TempDir traces{""};
        const pid_t traced[3] = {built.pid, ticking.pid, loop};
        pid_t tracers[3];
        std::string files[3];
        for (int i = 0; i < 3; i++) {
            files[i] = traces.path() + "/trace" + std::to_string(i);
            tracers[i] = start_trace(traced[i], files[i]);
        }
        const auto t0 = bench::Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(syscall_seconds));
        for (pid_t t : tracers)
            ::kill(t, SIGINT);
        for (pid_t t : tracers)
            bench::reap(t, 5000);
        const double wall = bench::ms_since(t0) / 1000.0;
        const long built_calls = calls_in_trace(files[0]);
        const long tick_calls = calls_in_trace(files[1]);
        const long loop_calls = calls_in_trace(files[2]);
        if (built.quit(nullptr) != 0 || ticking.quit(nullptr) != 0) {
            state.SkipWithError("a node did not end with exit code 0");
            return;
        }
        if (loop_calls == 0) {
            state.SkipWithError("strace saw nothing (is strace installed and may it attach?)");
            return;
        }
        state.counters["window_s"] = wall;
        state.counters["node_syscalls"] = static_cast<double>(built_calls);
        state.counters["tick_by_tick_syscalls"] = static_cast<double>(tick_calls);
        state.counters["bare_loop_syscalls"] = static_cast<double>(loop_calls);
        state.counters["node_to_bare"] =
            static_cast<double>(built_calls) / static_cast<double>(loop_calls);
    }
}

// A key at the options screen (Tab, which moves the choice marker) to the
// first byte of the node's answer, beside the same byte through two plain
// poll() echo servers, the three taking turns in one run. Argument: the
// pause between keys in milliseconds. Counters: median and p99 of the node
// and of the first echo server over --keys keys (default 1000), their
// ratios, and the ratios of the two identical echo servers: the spread this
// machine gives two equal processes in the same window.
void BM_OptionsKeyEcho(benchmark::State &state)
{
    const int gap_ms = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Node node;
        bench::PlainEchoServer echo(bench::free_port()), twin(bench::free_port());
        if (!node.start(false) || !echo.connect() || !twin.connect()) {
            state.SkipWithError("the node or an echo server did not start");
            return;
        }
        std::vector<double> times[3];
        bench::Caller *callers[3] = {&node.caller, &echo.caller(), &twin.caller()};
        auto first_byte = [](bench::Caller &c, std::vector<double> &out) {
            const size_t before = c.stream().size();
            const auto t0 = bench::Clock::now();
            c.send("\t");
            while (c.stream().size() <= before)
                if (!c.pump(2000))
                    return false;
            out.push_back(bench::ms_since(t0));
            return true;
        };
        // The first of a round is sent by a caller fresh from its pause and
        // is answered more slowly on this kind of machine, whoever answers:
        // the three take turns at going first.
        for (int i = 0; i < keys; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
            node.caller.pump(0); // the rest of the last answer
            for (int turn = 0; turn < 3; turn++) {
                const int who = (i + turn) % 3;
                if (!first_byte(*callers[who], times[who])) {
                    state.SkipWithError("an answer did not come");
                    return;
                }
            }
        }
        rusage ru{};
        if (node.quit(&ru) != 0) {
            state.SkipWithError("the node did not end with exit code 0");
            return;
        }
        bench::echo_counters(state, times[0], times[1], times[2]);
    }
}

BENCHMARK(BM_NodeSideBySide)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleSyscalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleNodes)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OptionsKeyEcho)
    ->Arg(5)
    ->Arg(50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    char self[4096] = {0};
    std::filesystem::path exe =
        ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : argv[0];
    stakora_path = bench::take_flag(argc, argv, "stakora",
                                    (exe.parent_path().parent_path() / "stakora").string());
    demo_path = bench::take_flag(
        argc, argv, "demo",
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "demo").string());
    idle_seconds = std::atoi(bench::take_flag(argc, argv, "idle-seconds", "10").c_str());
    nodes_seconds = std::atoi(bench::take_flag(argc, argv, "nodes-seconds", "65").c_str());
    keys = std::atoi(bench::take_flag(argc, argv, "keys", "1000").c_str());
    syscall_seconds = std::atoi(bench::take_flag(argc, argv, "syscall-seconds", "20").c_str());
    // Another number of idle nodes, run by hand (bench/idle_nodes.sh).
    const int more_nodes = std::atoi(bench::take_flag(argc, argv, "idle-nodes", "0").c_str());
    if (more_nodes > 0)
        benchmark::RegisterBenchmark("BM_IdleNodes", BM_IdleNodes)
            ->Arg(more_nodes)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    // Nodes run in folders of their own: the paths must not be relative.
    stakora_path = std::filesystem::absolute(stakora_path).string();
    demo_path = std::filesystem::absolute(demo_path).string();
    if (::access(stakora_path.c_str(), X_OK) != 0) {
        std::fprintf(stderr,
                     "no stakora binary at %s (build the target stakora, or --stakora=PATH)\n",
                     stakora_path.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
