#include "platform/machine/machine_impl.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/line_backend.h"
#include "platform/host/sysop_log.h"
#include "platform/machine/terminal.h"

namespace pc {

namespace {

Machine *g_machine = nullptr;
volatile sig_atomic_t g_signal_count = 0;
volatile sig_atomic_t g_last_signal = 0;

constexpr unsigned kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrq[4] = {4, 3, 4, 3};
// Real time the program gets to end after the host is gone; its own waits
// pass at once by then, so only a program that is stuck reaches it.
constexpr uint64_t kWindDownLimitUs = 5000000;
const char *const kDefaultVirtualStart = "2026-01-01 00:00:00";

extern "C" void on_host_signal_handler(int sig)
{
    g_last_signal = sig;
    g_signal_count = g_signal_count + 1;
}

void bios_timer_isr(REGS *)
{
    Machine &m = machine();
    m.timer.bios_tick(m.clock.now());
    REGS r{};
    int86(0x1C, &r, &r);
    outportb(0x20, 0x20);
}

// What the BIOS points the other IRQ vectors at: acknowledge and return.
void bios_irq_isr(REGS *) { outportb(0x20, 0x20); }

// Int 2Fh: only the release of the time slice is served; other functions
// come back unchanged, as with nothing installed on the multiplex.
void multiplex_isr(REGS *r)
{
    if (r->x.ax != MPX_RELEASE_SLICE)
        return;
    Machine &m = machine();
    if (keyboard_waiting() == 0)
        m.sched.release_time_slice();
    r->h.al = 0;
}

// Hang-up and terminating signals become a lost carrier; a broken pipe is an
// error result of the write, not a signal.
class SignalGuard {
public:
    SignalGuard()
    {
        g_signal_count = 0;
        struct sigaction sa {};
        sa.sa_handler = on_host_signal_handler;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &sa, &old_[i]);
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &old_pipe_);
    }
    ~SignalGuard()
    {
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &old_[i], nullptr);
        sigaction(SIGPIPE, &old_pipe_, nullptr);
    }

private:
    static constexpr int kSignals[3] = {SIGHUP, SIGTERM, SIGINT};
    struct sigaction old_[3]{}, old_pipe_{};
};

// Restores the host's terminal and lines when the program leaves by exit().
void emergency_shutdown()
{
    if (Machine *m = g_machine) {
        for (auto &p : m->ports)
            if (p)
                p->shutdown();
        if (m->console)
            m->console->shutdown();
    }
}

void put_utf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The local screen as a log wants it: CP437 shown as UTF-8, control bytes as
// blanks, trailing blanks trimmed, empty rows left out.
std::string trimmed_screen()
{
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string row = screen_row_text(r);
        for (char &c : row)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        if (row.empty())
            continue;
        for (char c : row)
            put_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
        out += '\n';
    }
    return out;
}

} // namespace

Machine *machine_or_null() { return g_machine; }

Machine &machine()
{
    if (!g_machine) {
        std::fprintf(stderr, "platform: no machine is running\n");
        std::abort();
    }
    return *g_machine;
}

unsigned host_signal_count() { return static_cast<unsigned>(g_signal_count); }

void stop_program(const std::string &message)
{
    if (g_machine && g_machine->stop_message.empty())
        g_machine->stop_message = message;
    throw ProgramExit{1};
}

// A COM port whose start blocks until someone comes.
static bool start_waits(const MachineConfig &cfg)
{
    for (const LineConfig &l : cfg.com)
        if (l.backend == LineKind::Listen || l.backend == LineKind::Pty)
            return true;
    return false;
}

static CivilTime start_time_of(const MachineConfig &cfg)
{
    CivilTime t;
    if (cfg.clock == ClockKind::Real)
        return host_local_time();
    parse_civil_time(cfg.start_time.empty() ? kDefaultVirtualStart : cfg.start_time, t);
    return t;
}

Machine::Machine(const MachineConfig &config)
    : cfg(config), clock(config.clock == ClockKind::Virtual), timer(pic, start_time_of(config)),
      sched(clock, timer, pic, cpu, config.idle_sleep)
{
    bus.map(0x20, 2, &pic);
    cpu.vectors[0x08] = bios_timer_isr;
    cpu.vectors[INT_MULTIPLEX] = multiplex_isr;
    for (int v = 0x09; v <= 0x0F; ++v)
        cpu.vectors[v] = bios_irq_isr;
    cpu.interrupt_flag = true; // a DOS program starts with interrupts on
}

Machine::~Machine() = default;

// Any hang-up or terminating signal, the first or a later one, drops every
// line as a lost carrier; the program winds down as for one. Further
// signals do not cut that short (BBSes send several); the limit does.
void Machine::on_host_signal()
{
    const bool first = signals_seen == 0;
    signals_seen = host_signal_count();
    bool any_line = false;
    for (auto &p : ports)
        if (p) {
            p->host_hangup(); // the modem loses the carrier
            any_line = true;
        }
    sched.note_activity();
    if (!any_line) {
        const int sig = g_last_signal;
        stop_program("program ended by signal " + std::to_string(sig) + " (" + strsignal(sig) +
                     ")");
    }
    if (first)
        stop_reason =
            "signal " + std::to_string(g_last_signal) + " (" + strsignal(g_last_signal) + ")";
    host_gone();
}

void Machine::host_gone()
{
    clock.start_run_ahead();
    sched.note_activity();
    if (!wind_down_limit)
        wind_down_limit = host_monotonic_us() + kWindDownLimitUs;
}

void Machine::stop_wind_down()
{
    wind_down_limit = 0;
    stop_program("program ended: still running " + std::to_string(kWindDownLimitUs / 1000000) +
                 " s after " +
                 (stop_reason.empty() ? std::string("the line was gone") : stop_reason));
}

int run_program(const MachineConfig &cfg, int (*entry)(int, char **), int argc, char **argv)
{
    if (g_machine) {
        std::fprintf(stderr, "platform: a machine is already running\n");
        return 1;
    }
    CivilTime start;
    if (cfg.clock == ClockKind::Virtual && !cfg.start_time.empty() &&
        !parse_civil_time(cfg.start_time, start)) {
        std::fprintf(stderr, "platform: bad start time \"%s\" (want YYYY-MM-DD HH:MM:SS)\n",
                     cfg.start_time.c_str());
        return 1;
    }
    static bool atexit_set = false;
    if (!atexit_set) {
        std::atexit(emergency_shutdown);
        atexit_set = true;
    }

    sysop_log_begin(cfg.log_path);
    auto owned = std::make_unique<Machine>(cfg);
    Machine &m = *owned;
    g_machine = &m;
    SignalGuard signals;
    int code = 1;
    std::string error;
    bool ran = false;
    auto teardown = [&]() {
        for (auto &p : m.ports)
            if (p)
                p->shutdown();
        if (m.console)
            m.console->shutdown();
        if (m.script)
            m.sched.remove(m.script.get());
        if (m.console)
            m.sched.remove(m.console.get());
        for (auto &p : m.ports)
            p.reset();
        m.console.reset();
        m.script.reset();
        video_keep_last_screen();
        g_machine = nullptr;
    };
    try {
        bios_install();
        m.console = make_console(cfg.console, error);
        if (!m.console)
            throw ProgramExit{1};
        m.sched.add(m.console.get());
        for (int i = 0; i < 4; ++i) {
            if (cfg.com[i].backend == LineKind::None)
                continue;
            m.ports[i] = make_com_port(i + 1, kComBase[i], kComIrq[i], cfg.com[i], error);
            if (!m.ports[i]) {
                error = "COM" + std::to_string(i + 1) + ": " + error;
                throw ProgramExit{1};
            }
        }
        // While a line waits (for a caller, for a terminal program to open
        // the pty) the sysop's terminal is as it was: the note saying where
        // to connect can be read, and Ctrl-C stops the wait.
        const bool waits = start_waits(cfg);
        if (waits)
            m.console->suspend();
        for (int i = 0; i < 4; ++i)
            if (m.ports[i] && !m.ports[i]->start(error)) {
                error = "COM" + std::to_string(i + 1) + ": " + error;
                throw ProgramExit{1};
            }
        if (waits)
            m.console->resume();
        if (!cfg.script.empty()) {
            m.script = std::make_unique<ScriptEngine>(cfg.script);
            m.sched.add(m.script.get());
        }
        ran = true;
        code = entry(argc, argv);
    } catch (const ProgramExit &e) {
        code = e.code;
    } catch (...) {
        teardown();
        throw;
    }
    if (cfg.at_exit)
        cfg.at_exit(code);
    const std::string screen =
        (ran && cfg.console == ConsoleKind::None && code == 1) ? trimmed_screen() : "";
    std::string message = m.stop_message.empty() ? error : m.stop_message;
    if (!message.empty())
        log_line(("error: " + message).c_str());
    sysop_log_end(code, m.clock.now());
    teardown();
    owned.reset();
    const std::string problems = sysop_log_problems();
    std::fputs(problems.c_str(), stderr);
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    if (!screen.empty())
        std::fwrite(screen.data(), 1, screen.size(), stderr);
    return code;
}

// ---- host.h ---------------------------------------------------------------

void map_ports(unsigned first, unsigned count, PortDevice *dev)
{
    if (g_machine)
        g_machine->bus.map(first, count, dev);
}

void set_irq_line(int irq, bool level)
{
    if (g_machine && irq >= 0 && irq < 8)
        g_machine->pic.set_line(irq, level);
}

uint64_t now_us() { return g_machine ? g_machine->clock.now() : host_monotonic_us(); }

void note_activity()
{
    if (g_machine)
        g_machine->sched.note_activity();
}

void add_event_source(EventSource *src)
{
    if (g_machine)
        g_machine->sched.add(src);
}

void remove_event_source(EventSource *src)
{
    if (g_machine)
        g_machine->sched.remove(src);
}

bool host_stop_requested() { return g_signal_count > 0; }

void host_line_gone()
{
    if (g_machine)
        g_machine->host_gone();
}

} // namespace pc

// ---- pc.h: lines handed over ---------------------------------------------

int com_adopt_descriptor(int com, int fd, char *why, int size)
{
    auto say = [&](const std::string &text) {
        if (why && size > 0)
            std::snprintf(why, static_cast<size_t>(size), "%s", text.c_str());
    };
    using namespace pc;
    if (!g_machine || com < 1 || com > 4) {
        say("no such port");
        return -1;
    }
    Machine &m = *g_machine;
    if (m.ports[com - 1])
        return 0;
    LineConfig line = m.cfg.com[com - 1]; // UART, speed, pacing and charset as configured
    line.backend = LineKind::Fd;
    line.target = std::to_string(fd);
    line.telnet = false;
    std::string error;
    if (fd < 0) {
        say("descriptor " + line.target + " is not open");
        return -1;
    }
    if (fd <= 1 && m.cfg.console == ConsoleKind::Curses) {
        say("descriptor " + line.target +
            " is the sysop's terminal (for a stdio door, start with --com1=stdio)");
        return -1;
    }
    std::unique_ptr<ComPort> port =
        make_com_port(com, kComBase[com - 1], kComIrq[com - 1], line, error);
    if (!port || !port->start(error)) {
        say(error);
        return -1;
    }
    m.ports[com - 1] = std::move(port);
    m.cfg.com[com - 1] = line;
    return 1;
}

int com_port_mapped(int com)
{
    pc::Machine *m = pc::machine_or_null();
    return m && com >= 1 && com <= 4 && m->ports[com - 1] ? 1 : 0;
}

namespace pc {

// ---- machine.h: inspection ------------------------------------------------

namespace {

ComPort *port_of(int com)
{
    if (!g_machine || com < 1 || com > 4)
        return nullptr;
    return g_machine->ports[com - 1].get();
}

// The in-process caller on a COM port, when it has one.
PeerLine *peer_of(int com)
{
    ComPort *p = port_of(com);
    return p ? p->peer() : nullptr;
}

} // namespace

bool machine_running() { return g_machine != nullptr; }
const Cell *screen_cells() { return video_cells(); }

std::string screen_row_text(int row)
{
    std::string text(SCREEN_COLS, ' ');
    if (row < 0 || row >= SCREEN_ROWS)
        return text;
    const Cell *cells = video_cells() + row * SCREEN_COLS;
    for (int c = 0; c < SCREEN_COLS; ++c)
        text[c] = static_cast<char>(cells[c].ch);
    return text;
}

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

std::string caller_received(int com)
{
    PeerLine *p = peer_of(com);
    return p ? p->received() : std::string();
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
    static const std::vector<RegAccess> none;
    ComPort *p = port_of(com);
    return p ? p->log() : none;
}

void uart_log_start(int com)
{
    if (ComPort *p = port_of(com)) {
        p->set_logging(true);
        p->clear_log();
    }
}

void uart_log_clear(int com)
{
    if (ComPort *p = port_of(com))
        p->clear_log();
}

uint64_t clock_now_us() { return g_machine ? g_machine->clock.now() : 0; }
uint64_t idle_sleeps() { return g_machine ? g_machine->sched.sleeps() : 0; }
uint64_t host_polls() { return g_machine ? g_machine->sched.host_polls() : 0; }

} // namespace pc
