// One COM port of the machine: a UART, the modem behind it and the host line
// the modem is connected to. run_program creates one per port whose backend
// is not None.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc {

class PeerLine;

class ComPort { // UART + modem + backend of one COM port
public:
    virtual ~ComPort() = default;
    // Blocking set-up before the program starts (listen: wait for the caller;
    // pty: print the name). Returns false with `error` set on failure.
    virtual bool start(std::string &error) = 0;
    virtual void set_logging(bool on) = 0;
    virtual const std::vector<RegAccess> &log() const = 0;
    virtual void clear_log() = 0;
    // The in-process caller of a Peer line (tests); nullptr for the others.
    // The port looks at once at what the caller does through it.
    virtual PeerLine *peer() = 0;
    virtual void shutdown() = 0; // close host resources, restore terminal modes
    // The host line is gone (SIGHUP or a terminating signal): hang up as the
    // caller would, so DCD falls and the program sees a lost carrier. Call it
    // from the main path (e.g. a delivery point after the signal was noted),
    // never from inside a signal handler.
    virtual void host_hangup() = 0;
};

// Base and IRQ of COM1..COM4 as the BIOS assigns them.
constexpr unsigned COM_BASE[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int COM_IRQ[4] = {4, 3, 4, 3};

// The COM number (1..4) whose UART range holds `port`, or 0.
int com_of_port(unsigned port);
// What a program that reaches COM `com` with no line configured there is
// told: the option that gives it one.
std::string unconfigured_com_message(int com);

// base/irq as in COM_BASE and COM_IRQ. The port maps itself on the bus (map_ports), drives
// set_irq_line and registers itself with add_event_source. nullptr with `error` set when the config
// is wrong.
std::unique_ptr<ComPort> make_com_port(int com, unsigned base, int irq, const LineConfig &cfg,
                                       std::string &error);

} // namespace pc
