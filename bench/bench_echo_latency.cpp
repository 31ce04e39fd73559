// Latency of a caller's byte on the `listen` backend, measured at the caller:
// the time from send() of one byte on a loopback TCP socket to the arrival
// of its echo.
//
//   BM_RoundTripIsr   the door program installs the UART driver and moves each
//                     byte the interrupt service put into RQUEUE straight back
//                     into TQUEUE (socket, telnet, modem, UART, interrupt
//                     service, queues, and back).
//   BM_KeyEcho        a door opened from DOOR.SYS on COM1 reads each key with
//                     sio_getbyte and echoes it with s_putc (which also draws
//                     it on the local screen).
//
// The argument is the pause between keys in microseconds: 0 sends the next
// byte as soon as the echo is in, 1000 leaves the door time to fall asleep
// in poll() before each key, as a typing caller does. Each node is a fresh
// child process on the real clock with no console. Counters: median and p99
// in milliseconds over all samples (the first 50 are warm-up and dropped).
#include <benchmark/benchmark.h>

#include "bench/caller.h"
#include "door/link/door.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

constexpr unsigned char kStop = 0x04; // ends both echo programs
constexpr int kWarmup = 50;

const std::string demo_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "demo";

int isr_echo_entry(int, char **)
{
    local = 0;
    port = 1;
    open_port(1);
    // Bytes that came before the driver was installed went with the UART's
    // reset: the caller starts when it sees this.
    for (const char *p = "READY\r\n"; *p; p++)
        tqueue_put(static_cast<unsigned char>(*p));
    while (!DUMP_USER) {
        if (r_count() == 0)
            continue; // r_count disables and enables: a delivery point
        int c = rqueue_get();
        if (c == kStop)
            break;
        tqueue_put(static_cast<unsigned char>(c));
    }
    restore_port();
    return 0;
}

int key_echo_entry(int, char **)
{
    char drop[] = "DOOR.SYS";
    open_door(drop, nullptr, nullptr);
    s_puts("READY\r\n");
    while (!DUMP_USER) {
        int k = sio_getbyte();
        if (k == 0)
            continue;
        if (k == kStop)
            break;
        s_putc(k);
    }
    close_door();
    return option;
}

pid_t start_node(int (*entry)(int, char **), int tcp_port, const std::string &dir)
{
    return bench::fork_child([=] {
        bench::quiet_child();
        if (::chdir(dir.c_str()) != 0)
            return 99;
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::Real;
        cfg.console = pc::ConsoleKind::None;
        cfg.com[0].backend = pc::LineKind::Listen;
        cfg.com[0].target = "127.0.0.1:" + std::to_string(tcp_port);
        cfg.com[0].telnet = true;
        char name[] = "echo";
        char *argv[] = {name, nullptr};
        return pc::run_program(cfg, entry, 1, argv);
    });
}

void measure(benchmark::State &state, int (*entry)(int, char **))
{
    const int gap_us = static_cast<int>(state.range(0));
    bench::TempDir dir(demo_dir);
    const int tcp_port = bench::free_port();
    const pid_t pid = start_node(entry, tcp_port, dir.path());
    bench::Caller caller;
    if (!caller.dial(tcp_port, 5000)) {
        bench::reap(pid, 0);
        state.SkipWithError("the node did not listen");
        return;
    }
    if (caller.wait_for("READY\r\n", 5000) == std::string::npos) {
        bench::reap(pid, 0);
        state.SkipWithError("the door did not open");
        return;
    }
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations) + kWarmup);
    bool lost = false;
    long n = 0;
    for (auto _ : state) {
        for (int w = n == 0 ? kWarmup + 1 : 1; w > 0 && !lost; w--) {
            const char c = static_cast<char>('a' + n % 26);
            const size_t before = caller.stream().size();
            if (gap_us)
                std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
            const auto t0 = bench::Clock::now();
            caller.send(std::string_view(&c, 1));
            while (caller.stream().size() <= before && !lost)
                lost = !caller.pump(2000);
            const double ms = bench::ms_since(t0);
            if (!lost && caller.stream()[before] != c)
                lost = true;

            if (n >= kWarmup)
                samples.push_back(ms);
            n++;
        }
        if (lost)
            break;
    }
    const char stop = static_cast<char>(kStop);
    caller.send(std::string_view(&stop, 1));
    caller.wait_closed(5000);
    const int code = bench::reap(pid, 5000);
    if (lost) {
        state.SkipWithError("an echo did not come back, or came back wrong");
        return;
    }
    if (code != 0) {
        state.SkipWithError(("the node ended with code " + std::to_string(code)).c_str());
        return;
    }
    state.counters["median_ms"] = bench::quantile(samples, 0.5);
    state.counters["p99_ms"] = bench::quantile(samples, 0.99);
    state.counters["max_ms"] = bench::quantile(samples, 1.0);
    state.counters["samples"] = static_cast<double>(samples.size());
}

void BM_RoundTripIsr(benchmark::State &state) { measure(state, isr_echo_entry); }
void BM_KeyEcho(benchmark::State &state) { measure(state, key_echo_entry); }

BENCHMARK(BM_RoundTripIsr)->Arg(0)->Arg(1000)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyEcho)->Arg(0)->Arg(1000)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
