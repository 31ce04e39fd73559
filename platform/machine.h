// The machine behind pc.h, as the platform's main, the tests and the
// benchmarks build and inspect it. Door and game code include pc.h only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/config.h"
#include "platform/core/screen.h"
#include "platform/core/uart_log.h"

namespace pc {

// ---- Configuration ----------------------------------------------------------

// The kinds, DEFAULT_HOST and LineConfig are in platform/core/config.h.

// The names the options use ("listen", "curses", "16550a").
const char *line_kind_name(LineKind kind);
const char *console_kind_name(ConsoleKind kind);
const char *uart_model_name(UartModel model);

// One step of a scripted caller or sysop (the in-process peer and the local
// keyboard of a test run). A step waits until `wait_for` (if not empty) has
// appeared in the bytes the caller received (or, with `on_screen`, on the
// local screen), then `after_ms` more milliseconds of machine time, then acts.
struct ScriptStep {
    enum Kind {
        CallerSends,  // `bytes` from the caller to the door
        SysopKeys,    // `bytes` typed at the local keyboard, as host key bytes
        SysopKeyWord, // `key`, a BIOS key word (e.g. 0x4400 for F10)
        Hangup,       // the caller's line drops (DCD falls)
        CarrierBack,  // the carrier returns (for short drops)
        CtsLow,       // the caller's side stops taking bytes
        CtsHigh,
        Nothing, // only waits
    };
    Kind kind = Nothing;
    std::string wait_for;
    bool on_screen = false;
    uint32_t after_ms = 0;
    std::string bytes;
    uint16_t key = 0;
};

struct MachineConfig {
    LineConfig com[4];
    ConsoleKind console = ConsoleKind::Curses;
    ClockKind clock = ClockKind::Real;
    std::string start_time; // virtual clock: "YYYY-MM-DD HH:MM:SS"
    bool idle_sleep = true; // false: a faithful busy poll
    // A released time slice sleeps until the next tick, whatever the program
    // says it could sleep through (to compare against).
    bool tick_by_tick = false;
    std::vector<ScriptStep> script; // scripted caller and sysop (tests)
    bool help = false;              // --help was given: print options_help()
    bool version = false;           // --version was given: print version_text()
    std::string log_path;           // --log: the sysop's log, appended to; "" for none
    // Called with the exit code when the program has ended, while the
    // machine still stands (tests read the screen and the line here).
    std::function<void(int exit_code)> at_exit;
    // The process ends when run_program returns (the platform's main): the
    // hang-up and terminating signals stay caught, and SIGPIPE ignored, until
    // it has exited, so that a late signal cannot take the exit code.
    bool signals_held_to_exit = false;
};

// Reads the platform's leading options (until "--" or the first argument
// that is not one of them) and the STAKORA_* environment variables.
// Returns the index of the first program argument, or -1 with `error` set.
int parse_options(int argc, char **argv, MachineConfig &cfg, std::string &error);
// The help text; `program` is the name it was started by.
std::string options_help(const std::string &program = "stakora");
// The --version text: "stakora X.Y" and a few lines about the program.
std::string version_text();

// Builds the machine, runs `entry` with the given arguments (argv[0] is the
// program name), tears the machine down and returns the exit code. With the
// console `none`, an exit code of 1 prints the text of the local screen to
// standard error. Only one machine exists at a time.
int run_program(const MachineConfig &cfg, int (*entry)(int, char **), int argc, char **argv);

// ---- Inspection of the running machine (tests, benchmarks) -----------------

// Cell, SCREEN_ROWS and SCREEN_COLS are in platform/core/screen.h.

bool machine_running();
const Cell *screen_cells();           // SCREEN_ROWS * SCREEN_COLS, row-major
std::string screen_row_text(int row); // 0-based row, 80 characters, CP437 bytes
std::string screen_text();            // all 25 rows joined with '\n'
int screen_cursor_row();              // 0-based
int screen_cursor_col();
void push_key_word(uint16_t key);                         // into the BIOS key queue
void push_host_keys(const std::string &bytes);            // through the key decoder
std::string caller_received(int com = 1);                 // bytes the peer got from the door
std::vector<uint64_t> caller_received_times(int com = 1); // machine time of each of them
void caller_send(const std::string &bytes, int com = 1);
void caller_hangup(int com = 1);
void caller_carrier_back(int com = 1);
void caller_set_cts(bool high, int com = 1);
// The register access log of the UART of a COM port: one entry per access
// while it is on. It is off until a test starts it (it costs in every
// access); uart_log_start switches it on and empties it.
// RegAccess is in platform/core/uart_log.h.
const std::vector<RegAccess> &uart_log(int com = 1);
void uart_log_start(int com = 1);
void uart_log_clear(int com = 1);
uint64_t clock_now_us(); // machine time since start
uint64_t idle_sleeps();  // how often the machine slept in poll()
uint64_t host_polls();   // poll() calls on the host's descriptors
// Timer ticks slept through at the program's word and replayed on waking.
uint64_t replayed_ticks();

} // namespace pc
