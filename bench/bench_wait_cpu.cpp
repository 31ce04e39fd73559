// Processor time of a door waiting in wait_keypress on the real clock, with
// a connected caller that sends nothing and the curses console on a
// pseudo-terminal of its own (80 x 25 is what the console draws; the pty is
// 100 x 30, TERM=xterm-256color). Two doors run side by side through the
// same window: the platform as built, and the same door with its idle
// sleeping turned off (the busy poll of a DOS-era program).
//
// Each door is a fresh child process: it opens DOOR.SYS (COM1 on a `listen`
// line), writes READY to the caller and waits for one key. The window starts
// half a second after READY and lasts --seconds (default 30); the figure is
// the child's processor time over the window (bench::cpu_seconds) as a
// percentage of one core. When the window is over, the caller sends a key
// and the door must end with exit code 0.
#include <benchmark/benchmark.h>
#include <pty.h>

#include <atomic>

#include "bench/caller.h"
#include "door/link/door.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

const std::string demo_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "demo";
int window_seconds = 30;

int wait_entry(int, char **)
{
    char drop[] = "DOOR.SYS";
    open_door(drop, nullptr, nullptr);
    s_puts("READY\r\n");
    wait_keypress();
    close_door();
    return option;
}

// One door on a pty of its own, and the thread that reads its console.
struct Door {
    bench::TempDir dir{demo_dir};
    int tcp_port = bench::free_port();
    int master = -1;
    pid_t pid = -1;
    std::atomic<long> console_bytes{0};
    std::thread drain;
    bench::Caller caller;

    bool start(bool idle_sleep)
    {
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        std::fflush(nullptr);
        pid = ::forkpty(&master, nullptr, nullptr, &ws);
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(99);
            pc::MachineConfig cfg;
            cfg.clock = pc::ClockKind::Real;
            cfg.console = pc::ConsoleKind::Curses;
            cfg.idle_sleep = idle_sleep;
            cfg.com[0].backend = pc::LineKind::Listen;
            cfg.com[0].target = "127.0.0.1:" + std::to_string(tcp_port);
            cfg.com[0].telnet = true;
            char name[] = "waitdoor";
            char *argv[] = {name, nullptr};
            ::_exit(pc::run_program(cfg, wait_entry, 1, argv));
        }
        drain = std::thread([this] {
            char buf[4096];
            for (;;) {
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                console_bytes += n;
            }
        });
        return caller.dial(tcp_port, 5000) &&
               caller.wait_for("READY\r\n", 5000) != std::string::npos;
    }

    int finish(rusage *ru)
    {
        caller.send("q");
        caller.wait_closed(5000);
        int code = bench::reap(pid, 5000, ru);
        // The child has gone, so reading the pty fails and the thread ends.
        if (drain.joinable())
            drain.join();
        ::close(master);
        return code;
    }
};

void BM_WaitKeypressCpu(benchmark::State &state)
{
    for (auto _ : state) {
        Door built, busy;
        if (!built.start(true) || !busy.start(false)) {
            state.SkipWithError("a door did not start");
            rusage ru;
            built.finish(&ru);
            busy.finish(&ru);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto t0 = bench::Clock::now();
        const double built0 = bench::cpu_seconds(built.pid), busy0 = bench::cpu_seconds(busy.pid);
        std::this_thread::sleep_for(std::chrono::seconds(window_seconds));
        const double built1 = bench::cpu_seconds(built.pid), busy1 = bench::cpu_seconds(busy.pid);
        const double wall = bench::ms_since(t0) / 1000.0;
        rusage ru_built{}, ru_busy{};
        const int code_built = built.finish(&ru_built), code_busy = busy.finish(&ru_busy);
        if (code_built != 0 || code_busy != 0) {
            state.SkipWithError("a door did not end with exit code 0 after the key");
            return;
        }
        if (built.console_bytes == 0) {
            state.SkipWithError("the curses console wrote nothing");
            return;
        }
        const double pct = 100.0 * (built1 - built0) / wall;
        const double busy_pct = 100.0 * (busy1 - busy0) / wall;
        state.counters["window_s"] = wall;
        state.counters["cpu_pct"] = pct;
        state.counters["busy_cpu_pct"] = busy_pct;
        if (pct > 0)
            state.counters["busy_ratio"] = busy_pct / pct;
        state.counters["maxrss_MB"] = static_cast<double>(ru_built.ru_maxrss) / 1024.0;
    }
}

BENCHMARK(BM_WaitKeypressCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    window_seconds = std::atoi(bench::take_flag(argc, argv, "seconds", "30").c_str());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
