// Shared by the fuzz targets: a machine per input (virtual clock, memory
// console, no serial ports), the visit record and the link state back at
// their start values, and a scratch file for the reader to open.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/link/door.h"
#include "platform/machine.h"

namespace fuzz {

// The file the reader is pointed at, in a folder of its own per process,
// removed when the process ends.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/stakora-fuzz-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (!d)
            std::abort();
        path = d;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::string &scratch_dir()
{
    static ScratchDir dir;
    return dir.path;
}

inline std::string write_scratch(const char *name, const uint8_t *data, size_t size)
{
    std::string path = scratch_dir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

inline void fresh_state()
{
    visit_record_reset();
    if (dropfile_handle >= 0)
        dos_close(dropfile_handle);
    dropfile_handle = -1;
    if (users_handle >= 0)
        dos_close(users_handle);
    users_handle = -1;
    user_changed = 0;
    port_base = 0;
    port_vector = 0;
    port_irq_mask = 0;
    port_option_given = 0;
}

// Runs `entry` as the program on a new machine.
inline void run_on_machine(int (*entry)(int, char **))
{
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::Virtual;
    cfg.start_time = "2026-03-14 10:00:30";
    cfg.console = pc::ConsoleKind::Memory;
    char name[] = "fuzz";
    char *argv[] = {name, nullptr};
    pc::run_program(cfg, entry, 1, argv);
}

// The fuzzer's input while a program runs on the machine below.
struct Input {
    const uint8_t *data = nullptr;
    size_t size = 0;
};
inline Input input;

// Runs `entry` on a new machine; it finds the bytes in fuzz::input.
inline void run_on_machine(const uint8_t *data, size_t size, int (*entry)(int, char **))
{
    input = {data, size};
    run_on_machine(entry);
}

} // namespace fuzz
