// The inspection of platform/machine.h: what tests and benchmarks read of
// the running machine (the screen, the caller's bytes, the UART log, the
// clock) and what they do to it (keys, the caller's actions).
#include "platform/host/line_backend.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/terminal.h"

namespace pc {

namespace {

// Null stands for three cases: no machine, a number outside 1 to 4, or a port without a line. The
// pointer is borrowed from the machine and dies when tear_down resets the ports.
ComPort *port_of(int com)
{
    Machine *m = machine_or_null();
    if (!m || com < 1 || com > 4)
        return nullptr;
    return m->ports[com - 1].get();
}

// The in-process caller on a COM port, when it has one.
PeerLine *peer_of(int com)
{
    ComPort *p = port_of(com);
    return p ? p->peer() : nullptr;
}

} // namespace

bool machine_running() { return machine_or_null() != nullptr; }
const Cell *screen_cells() { return video_cells(); }

std::string screen_row_text(int row)
{
    // A row outside the screen reads as a full row of blanks, so callers get SCREEN_COLS
    // characters whatever they ask for.
    std::string text(SCREEN_COLS, ' ');
    if (row < 0 || row >= SCREEN_ROWS)
        return text;
    const Cell *cells = video_cells() + row * SCREEN_COLS;
    // Bytes are copied as the screen holds them, control codes and CP437 characters included; a
    // reader that wants text for a log has to convert them.
    for (int c = 0; c < SCREEN_COLS; ++c)
        text[c] = static_cast<char>(cells[c].ch);
    return text;
}

// Rows keep their trailing blanks, so row r, column c is at r * (SCREEN_COLS + 1) + c. The newline
// between rows means that a search for a phrase wrapped over two rows does not match.
std::string screen_text()
{
    std::string text;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        if (r)
            text += '\n';
        text += screen_row_text(r);
    }
    return text;
}

int screen_cursor_row() { return video_cursor_row(); }
int screen_cursor_col() { return video_cursor_col(); }

// The key calls need a running machine: they reach the keyboard through machine(), while the
// caller's calls below do nothing when there is no port or peer.
void push_key_word(uint16_t key)
{
    keyboard_push_word(key);
    note_activity();
}

void push_host_keys(const std::string &bytes)
{
    keyboard_push_host(bytes);
    note_activity();
}

// An empty result can also mean that the port has no in-process caller, not just that nothing has
// arrived yet.
std::string caller_received(int com)
{
    PeerLine *p = peer_of(com);
    return p ? p->received() : std::string();
}

std::vector<uint64_t> caller_received_times(int com)
{
    PeerLine *p = peer_of(com);
    return p ? p->received_at() : std::vector<uint64_t>();
}

void caller_send(const std::string &bytes, int com)
{
    if (PeerLine *p = peer_of(com)) {
        p->inject(bytes);
        note_activity();
    }
}

void caller_hangup(int com)
{
    if (PeerLine *p = peer_of(com)) {
        p->drop();
        note_activity();
    }
}

void caller_carrier_back(int com)
{
    if (PeerLine *p = peer_of(com)) {
        p->carrier_back();
        note_activity();
    }
}

void caller_set_cts(bool high, int com)
{
    if (PeerLine *p = peer_of(com)) {
        p->set_cts(high);
        note_activity();
    }
}

const std::vector<RegAccess> &uart_log(int com)
{
    // Static because the function returns a reference, which has to stay valid after the call when
    // there is no port to take a log from.
    static const std::vector<RegAccess> none;
    ComPort *p = port_of(com);
    return p ? p->log() : none;
}

void uart_log_start(int com)
{
    if (ComPort *p = port_of(com)) {
        p->set_logging(true);
        // Cleared on every start, so accesses recorded by an earlier logging period do not show
        // up. uart_log_clear empties the log without touching whether logging is on.
        p->clear_log();
    }
}

void uart_log_clear(int com)
{
    if (ComPort *p = port_of(com))
        p->clear_log();
}

// This and the counters below read 0 once the machine is gone, so a test has to take its end
// values before the run is torn down.
uint64_t clock_now_us()
{
    Machine *m = machine_or_null();
    return m ? m->clock.now() : 0;
}

uint64_t idle_sleeps()
{
    Machine *m = machine_or_null();
    return m ? m->sched.sleeps() : 0;
}

uint64_t host_polls()
{
    Machine *m = machine_or_null();
    return m ? m->sched.host_polls() : 0;
}

uint64_t replayed_ticks()
{
    Machine *m = machine_or_null();
    return m ? m->sched.replayed_ticks() : 0;
}

} // namespace pc
