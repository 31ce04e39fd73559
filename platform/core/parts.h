// How the parts of the machine meet inside the platform: the port bus, the
// interrupt lines, the host event sources that the idle poll watches, and the
// console. Not for door or game code.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class KeySink;
class ScreenView;

// ---- Port bus ------------------------------------------------------------------

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t port_read(unsigned port) = 0;
    virtual void port_write(unsigned port, uint8_t value) = 0;
};
// Maps `count` ports from `first` to `dev` (nullptr unmaps). Unmapped ports
// read 0xFF and ignore writes.
void map_ports(unsigned first, unsigned count, PortDevice *dev);

// ---- Interrupt lines into the 8259 -------------------------------------------------

void set_irq_line(int irq, bool level); // level-held request line, IRQ 0..7

// ---- Time and idling ---------------------------------------------------------------

uint64_t now_us(); // machine time in microseconds since start (real or virtual)
// Something the program can observe changed (a byte arrived, a register
// changed state, the screen was written): the machine does not count the
// current stretch of polling as idle.
void note_activity();

// A host event source: a line backend, the console's keyboard, a line-timing
// model. The machine services every source at delivery points (not
// necessarily at each one: after each poll() of the descriptors, which it
// makes when it sleeps and at least every 100 microseconds while the program
// is busy) and, when the program is idle, sleeps in poll() on all their
// descriptors until the earliest deadline. Output a source holds for the
// host leaves in flush(): when the program waits, at each timer tick, and
// when poll() finds room for it.
class EventSource {
public:
    virtual ~EventSource() = default;
    // Append the descriptors to watch, with the events wanted now.
    virtual void add_pollfds(std::vector<pollfd> &fds) { (void)fds; }
    // What poll() found on the descriptors this source added (same order).
    virtual void poll_result(const pollfd *fds, size_t count) { (void)fds, (void)count; }
    // Do whatever is due: read descriptors found ready (non-blocking),
    // advance timed state up to `now`.
    virtual void service(uint64_t now) = 0;
    // Hand held output to the host, in as few writes as it takes.
    virtual void flush() {}
    // Machine time of the next internal event, or UINT64_MAX for none.
    virtual uint64_t next_deadline() { return UINT64_MAX; }
};
void add_event_source(EventSource *src);
void remove_event_source(EventSource *src);
// A host signal whose handler has news for a source (a resized terminal):
// it ends a sleep at once. `news` says whether one came that nobody has
// looked at yet; the machine does not go to sleep while it does.
void add_wake_signal(int sig, bool (*news)());
// A hang-up or terminating signal reached the process: blocking set-up
// (waiting for a caller) should give up.
bool host_stop_requested();
// ---- Console -----------------------------------------------------------------------

// The sysop's terminal. The machine attaches the screen it shows and the
// keyboard its keys go to (platform/core/screen.h); the video BIOS calls
// `refresh` after changes (the backend decides when to draw).
class ConsoleBackend : public EventSource {
public:
    virtual void attach(const ScreenView &screen, KeySink &keys) { (void)screen, (void)keys; }
    virtual void refresh() {}
    virtual void suspend() {}  // hand the terminal back (child program)
    virtual void resume() {}   // take it again
    virtual void shutdown() {} // restore the terminal; safe to call twice
};

// ---- Exit ---------------------------------------------------------------------------

// Thrown by dos_exit and caught by run_program: the program ends.
struct ProgramExit {
    int code;
};

} // namespace pc
