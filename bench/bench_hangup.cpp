// Time from a host's hang-up to the door's exit and to its saved champions
// table, per kind of hang-up: the built game mid-game on a real line, hung
// up, `runs` times each (20); median and worst. Plain output, not a Google
// Benchmark table.
//   bench_hangup [STAKORA] [RUNS]
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/program.h"
#include "tests/visits/door_run.h"

namespace {

struct Kind {
    const char *name;
    std::vector<int> signals;
    bool close_line;
};

bool saved(const std::string &dir)
{
    return visit::file_text(dir + "/hiscore.dat").find("TELNET CALLER") != std::string::npos;
}

// One run: {ms to exit, ms to the saved table}, -1 when it did not happen.
std::pair<double, double> run_once(const std::string &stakora, const Kind &k)
{
    const std::string dir = visit::make_node();
    int port = 0;
    int listener = visit::listen_loopback(port);
    visit::Door door(stakora, dir, {"--com1=connect:127.0.0.1:" + std::to_string(port), "--"});
    door.start();
    visit::CallerEnd caller(visit::accept_one(listener));
    close(listener);
    caller.watch(door);
    const std::string piece = "\x1b[12;12H\xDB\xDB";
    if (!caller.wait_for("Brought to you by"))
        return {-1, -1};
    caller.send("\r");
    if (!caller.wait_for(piece))
        return {-1, -1};
    caller.send(" "); // one piece dropped: the game has a score to keep
    if (!caller.wait_for(piece, 20000, caller.received().find(piece) + piece.size()))
        return {-1, -1};
    const uint64_t t0 = visit::monotonic_us();
    if (k.close_line)
        caller.close();
    for (int sig : k.signals)
        kill(door.pid(), sig);
    double to_saved = -1;
    // The table is looked at between short waits for the exit.
    while (door.wait_exit(1) < 0 && visit::monotonic_us() - t0 < 20000000)
        if (to_saved < 0 && saved(dir))
            to_saved = (visit::monotonic_us() - t0) / 1000.0;
    const double to_exit = (visit::monotonic_us() - t0) / 1000.0;
    if (to_saved < 0 && saved(dir))
        to_saved = to_exit;
    return {to_exit, to_saved};
}

void report(const char *name, const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-26s %-9s median %8.1f ms   worst %8.1f ms   (n=%zu)\n", name, what,
                v.empty() ? -1.0 : v[v.size() / 2], v.empty() ? -1.0 : v.back(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    const std::string stakora = bench::program_path(argc, argv);
    if (stakora.empty())
        return 1;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const Kind kinds[] = {
        {"socket closed", {}, true},
        {"socket closed + SIGHUP", {SIGHUP}, true},
        {"SIGHUP then SIGTERM", {SIGHUP, SIGTERM}, false},
        {"SIGTERM", {SIGTERM}, false},
    };
    for (const Kind &k : kinds) {
        std::vector<double> exits, saves;
        int lost = 0;
        for (int i = 0; i < runs; ++i) {
            auto [e, s] = run_once(stakora, k);
            if (e >= 0)
                exits.push_back(e);
            if (s >= 0)
                saves.push_back(s);
            else
                ++lost;
        }
        report(k.name, "to exit", exits);
        report(k.name, "to saved", saves);
        if (lost)
            std::printf("%-26s %d of %d runs did not save the game\n", k.name, lost, runs);
    }
    return 0;
}
