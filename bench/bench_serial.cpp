// Throughput of transmit_data on an unpaced line to a reader that keeps up:
// the door writes blocks of text, the UART model sends them through an
// inherited socket, and a host thread reads and discards everything.
// Reported as bytes per second of the door's text (bytes_per_second).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "door/link/link.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

benchmark::State *g_state;
int g_block;
long g_sent;

int door_entry(int, char **)
{
    local = 0;
    port = 1;
    open_port(1);
    std::string block(static_cast<size_t>(g_block), 'x');
    for (int i = 0; i < g_block; i++)
        block[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
    long sent = 0;
    for (auto _ : *g_state) {
        transmit_data(block.c_str());
        sent += g_block;
    }
    while (tqueue_len() != 0 && !DUMP_USER)
        delivery_point();
    g_sent = sent;
    restore_port();
    return 0;
}

void BM_TransmitData(benchmark::State &state)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::atomic<long> drained{0};
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(sv[1], buf, sizeof buf);
            if (n <= 0)
                break;
            drained += n;
        }
    });

    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::Real;
    cfg.console = pc::ConsoleKind::None;
    cfg.com[0].backend = pc::LineKind::Fd;
    cfg.com[0].target = std::to_string(sv[0]);
    cfg.com[0].model = pc::UartModel::U16550A;
    cfg.com[0].paced = false;
    g_state = &state;
    g_block = static_cast<int>(state.range(0));
    g_sent = 0;
    char name[] = "bench_serial";
    char *argv[] = {name, nullptr};
    int code = pc::run_program(cfg, door_entry, 1, argv);
    ::shutdown(sv[0], SHUT_RDWR);
    ::close(sv[0]);
    reader.join();
    ::close(sv[1]);
    if (code != 0)
        state.SkipWithError("the door program failed");
    state.SetBytesProcessed(g_sent);
    state.counters["received"] = static_cast<double>(drained.load());
}

BENCHMARK(BM_TransmitData)
    ->Arg(16)
    ->Arg(256)
    ->Arg(4000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
