/*
 * Runs a test's body as the machine's program in this process; g_body carries it, since the plain
 * function inline_entry() can capture nothing, so runs must not overlap or nest.
 */
#include "tests/support/inline_machine.h"

#include <utility>

namespace scenario {

namespace {

std::function<int()> g_body;

int inline_entry(int, char **) { return g_body(); }

} // namespace

pc::MachineConfig inline_config()
{
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::Virtual;
    cfg.start_time = "2026-12-22 10:00:00";
    cfg.console = pc::ConsoleKind::Memory;
    return cfg;
}

int run_inline(const pc::MachineConfig &cfg, std::function<int()> body)
{
    g_body = std::move(body);
    char name[] = "program";
    char *argv[] = {name, nullptr};
    const int code = pc::run_program(cfg, inline_entry, 1, argv);
    // Frees what the body captured.
    g_body = nullptr;
    return code;
}

} // namespace scenario
