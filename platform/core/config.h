// What the machine's configuration names, shared by the rooms that build
// from it: the kinds of UART, clock, line, console and character set, and
// the configuration of one COM port's line. The whole configuration, with
// its names and options, is in platform/machine.h.
#pragma once

#include <string>

namespace pc {

enum class UartModel { U8250, U16450, U16550A };
enum class ClockKind { Real, Virtual };
// Where a COM port's caller is; Peer is the in-process caller of the tests.
enum class LineKind { None, Listen, Connect, Fd, Stdio, Serial, Pty, Peer };
// The sysop's screen; Memory keeps it in memory only (tests).
enum class ConsoleKind { Curses, None, Memory };
// What the caller's terminal shows (platform/host/charset.h translates).
enum class Charset { Cp437, Utf8, Auto };

// The address listen and connect use when a target names none.
constexpr const char *DEFAULT_HOST = "127.0.0.1";

struct LineConfig {
    LineKind backend = LineKind::None;
    std::string target;  // listen/connect address:port or socket path; fd number; device
    bool telnet = false; // listen: always on; connect/fd: on request
    UartModel model = UartModel::U16550A;
    long speed = 38400;               // sets the divisor latch as the BBS would have
    bool paced = false;               // line timing from divisor and line control
    Charset charset = Charset::Cp437; // what the caller's terminal shows
    // The terminal type a front learned from the caller (rlogin): auto
    // decides by it instead of asking over telnet. Empty: not known.
    std::string terminal_type;
};

} // namespace pc
