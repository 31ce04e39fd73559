// Memory of a node while its caller floods it: the built game at the options
// screen on a `listen`, `fd` and `stdio` line, each flood kind written as
// fast as the node takes it for `seconds` (20). Resident size at the options
// screen before the flood, its peak and what is left after, the ratio of
// peak to before, the bytes taken per second; then Tabs, and the time until
// the level marker moves (the keys after a flood). Plain output, not a
// Google Benchmark table.
//   bench_flood [STAKORA] [SECONDS] [LINE...]   (listen fd stdio; also stdio-pty pty serial)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/program.h"
#include "tests/visits/floods.h"
#include "tests/visits/visit_lines.h"

namespace {

const std::string kMarkerMoved = "\x1b[13;41H"; // the marker's next row, after a Tab

void run_one(const std::string &stakora, const char *line, const visit::FloodKind &kind,
             int seconds)
{
    visit::Visit v(stakora, line, visit::Caller(), kind.args);
    if (!v.greeted()) {
        std::printf("%-7s %-13s no options screen: %s\n", line, kind.name,
                    v.door->stderr_text().c_str());
        return;
    }
    const long before = visit::rss_kb(v.door->pid());
    const uint64_t t0 = visit::monotonic_us();
    const size_t sent = v.caller.flood(kind.pattern, seconds * 1000);
    const double flood_s = (visit::monotonic_us() - t0) / 1e6;
    const size_t seen = v.caller.received().size();
    // A key sent while the door's XOFF is out is dropped: a Tab every 50 ms.
    const uint64_t t1 = visit::monotonic_us();
    bool moved = false;
    for (int i = 0; i < 600 && !moved && kind.stays_at_options; ++i) {
        v.caller.send("\t");
        moved = v.caller.wait_for(kMarkerMoved, 50, seen);
    }
    const double key_ms = (visit::monotonic_us() - t1) / 1000.0;
    const long peak = visit::peak_rss_kb(v.door->pid());
    const long after = visit::rss_kb(v.door->pid());
    std::printf("%-7s %-13s RSS before %6.1f MB  peak %6.1f MB  after %6.1f MB  peak/before "
                "%5.2f   %7.1f MB/s taken   Tab after the flood: %s %.1f ms\n",
                line, kind.name, before / 1024.0, peak / 1024.0, after / 1024.0,
                before > 0 ? double(peak) / double(before) : 0.0, sent / flood_s / 1e6,
                !kind.stays_at_options ? "(a game may have begun) n/a"
                : moved                ? "moved in"
                                       : "NOT MOVED after",
                key_ms);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string stakora = bench::program_path(argc, argv);
    if (stakora.empty())
        return 1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    std::vector<std::string> lines(argv + std::min(argc, 3), argv + argc);
    if (lines.empty())
        lines = {"listen", "fd", "stdio"};
    for (const std::string &line : lines)
        for (const visit::FloodKind &kind : visit::flood_kinds())
            run_one(stakora, line.c_str(), kind, seconds);
    return 0;
}
