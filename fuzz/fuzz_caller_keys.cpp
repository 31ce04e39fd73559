// The caller's bytes through the door's key reading: ESC sequences, NUL and
// scan code, and everything else. Every key is a byte or 13 with a scan
// code, and once the bytes stop, everything is read within the ESC wait.
#include <cstdlib>
#include <string>

#include "door/io/caller_keys.h"
#include "fuzz/fuzz_support.h"
#include "platform/pc.h"

namespace {

std::string g_bytes;

int read_keys(int, char **)
{
    fuzz::fresh_state();
    local = 0;
    install_port(1);
    // In pieces of at most 64 bytes, the receive queue's size.
    for (size_t at = 0; at < g_bytes.size(); at += 64) {
        pc::caller_send(g_bytes.substr(at, 64));
        for (int i = 0;
             i < 200 && r_count() < static_cast<int>(std::min<size_t>(64, g_bytes.size() - at));
             i++)
            delay(1);
        // The wait counts from the last byte taken off the queue: only an
        // ESC with nothing after it may hold the reading that long.
        int left = r_count();
        uint32_t until = ticks_since_start() + CALLER_ESC_TICKS + 2;
        while (r_count() != 0 || caller_sequence_pending() || caller_byte_waiting()) {
            const int k = sio_getbyte();
            if (k < 0 || k > 255)
                std::abort();
            if (r_count() != left) {
                left = r_count();
                until = ticks_since_start() + CALLER_ESC_TICKS + 2;
            }
            if (ticks_since_start() > until)
                std::abort(); // the reading never finished
        }
    }
    DUMP_USER = 0;
    restore_port();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_bytes.assign(reinterpret_cast<const char *>(data), size > 640 ? 640 : size);
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::Virtual;
    cfg.start_time = "2026-03-14 10:00:30";
    cfg.console = pc::ConsoleKind::Memory;
    cfg.com[0].backend = pc::LineKind::Peer;
    char name[] = "fuzz";
    char *argv[] = {name, nullptr};
    pc::run_program(cfg, read_keys, 1, argv);
    return 0;
}
