// The game's own figures, each run a fresh child; the first two on the
// machine the tests use (virtual clock, memory console, the in-process
// caller on COM1):
//
//   BM_PieceBytesLevel10   a level-10 game with no keys until the field is
//                          full: bytes the caller receives per piece (from
//                          the first piece to the champions screen) and the
//                          pieces dealt.
//   BM_PieceBytesSteered   the same with every piece moved and turned
//                          (two moves, a turn, a move back and a drop) for its
//                          first ten pieces: the bytes a playing caller costs.
//   BM_StartupToOptions    the real clock, COM1 listening on loopback: from
//                          the fork of the node to the caller's first byte of
//                          the options screen and to its last ("Quit"), in
//                          milliseconds.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/caller.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/script_steps.h"

namespace {

namespace fs = std::filesystem;

const std::string demo_dir = fs::path(__FILE__).parent_path().parent_path() / "demo";
const std::string new_piece = "\x1b[12;12H\xDB\xDB";

struct Figures {
    double pieces = 0, bytes = 0;
    int exit_code = -1;
};

int count(const std::string &s, const std::string &what, size_t from, size_t to)
{
    int n = 0;
    for (size_t at = s.find(what, from); at != std::string::npos && at < to;
         at = s.find(what, at + 1))
        n++;
    return n;
}

// Runs the game in a child on a copy of the demo folder; the child writes
// its figures to a pipe.
Figures run_child(pc::MachineConfig cfg)
{
    int fds[2];
    Figures f;
    if (::pipe(fds) != 0)
        return f;
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        char tmpl[] = "/tmp/stakora-bench-game-XXXXXX";
        if (!::mkdtemp(tmpl))
            ::_exit(99);
        fs::copy(demo_dir, tmpl, fs::copy_options::recursive);
        if (::chdir(tmpl) != 0)
            ::_exit(99);
        const int out = fds[1];
        cfg.at_exit = [out](int code) {
            const std::string s = pc::caller_received(1);
            Figures r;
            r.exit_code = code;
            size_t first = s.find(new_piece), champions = s.find("Stakora Champions");
            if (first != std::string::npos && champions != std::string::npos) {
                champions = s.rfind("\x1b[H", champions);
                r.pieces = count(s, new_piece, first, champions);
                r.bytes = static_cast<double>(champions - first);
            }
            ::write(out, &r, sizeof r);
        };
        char prog[] = "stakora";
        char *argv[] = {prog, nullptr};
        int code = pc::run_program(cfg, dos_main, 1, argv);
        fs::remove_all(tmpl);
        ::_exit(code);
    }
    ::close(fds[1]);
    if (::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f))
        f.exit_code = -1;
    ::close(fds[0]);
    int status;
    ::waitpid(pid, &status, 0);
    return f;
}

using scenario::caller_sends;

void piece_bytes(benchmark::State &state, bool steered)
{
    Figures f;
    for (auto _ : state) {
        pc::MachineConfig cfg = scenario::test_machine_config();
        cfg.script.push_back(caller_sends("     \r", "Initial Level:"));
        if (steered)
            for (int i = 0; i < 10; i++)
                cfg.script.push_back(caller_sends(i % 2 ? "JJKL " : "LLKJ ", new_piece));
        cfg.script.push_back(caller_sends("N", "Try Again (y/n)? "));
        f = run_child(cfg);
        if (f.exit_code != 0 || f.pieces == 0) {
            state.SkipWithError("the game did not run to the champions screen");
            return;
        }
    }
    state.counters["pieces"] = f.pieces;
    state.counters["bytes_per_piece"] = f.bytes / f.pieces;
}

void BM_PieceBytesLevel10(benchmark::State &state) { piece_bytes(state, false); }
void BM_PieceBytesSteered(benchmark::State &state) { piece_bytes(state, true); }

// The game in a child on the real clock with COM1 listening on loopback;
// the caller here dials and times the options screen from the fork.
void BM_StartupToOptions(benchmark::State &state)
{
    double first = 0, whole = 0;
    for (auto _ : state) {
        const int tcp_port = bench::free_port();
        bench::TempDir dir(demo_dir);
        const auto t0 = bench::Clock::now();
        pid_t pid = bench::fork_child([&] {
            bench::quiet_child();
            if (::chdir(dir.path().c_str()) != 0)
                return 99;
            pc::MachineConfig cfg;
            cfg.clock = pc::ClockKind::Real;
            cfg.console = pc::ConsoleKind::None;
            cfg.com[0].backend = pc::LineKind::Listen;
            cfg.com[0].target = "127.0.0.1:" + std::to_string(tcp_port);
            char prog[] = "stakora";
            char *argv[] = {prog, nullptr};
            return pc::run_program(cfg, dos_main, 1, argv);
        });
        bench::Caller c;
        if (!c.dial(tcp_port, 5000)) {
            state.SkipWithError("the node did not listen");
            bench::reap(pid, 0);
            return;
        }
        while (c.stream().empty() && !c.closed() && bench::ms_since(t0) < 5000)
            c.pump(100);
        first = bench::ms_since(t0);
        if (c.wait_for("Quit", 5000) == std::string::npos) {
            state.SkipWithError("no options screen");
            bench::reap(pid, 0);
            return;
        }
        whole = bench::ms_since(t0);
        const size_t from = c.stream().size();
        c.send("\x1b");
        if (c.wait_for("Try Again (y/n)? ", 5000, from) != std::string::npos)
            c.send("N");
        c.wait_closed(5000);
        if (bench::reap(pid, 5000) != 0) {
            state.SkipWithError("the node did not end with exit code 0");
            return;
        }
    }
    state.counters["first_byte_ms"] = first;
    state.counters["options_ms"] = whole;
}

} // namespace

BENCHMARK(BM_PieceBytesLevel10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PieceBytesSteered)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToOptions)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
