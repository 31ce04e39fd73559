#include "platform/machine/comport.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/parts.h"
#include "platform/devices/modem.h"
#include "platform/devices/uart.h"
#include "platform/host/charset.h"
#include "platform/host/line_backend.h"
#include "platform/machine/machine_impl.h"

namespace pc {

namespace {

// Raises or lowers this port's hold on a shared IRQ line.
void drive_irq(int irq, int com, bool level)
{
    Machine *m = g_machine;
    if (!m)
        return;
    unsigned &holders = m->irq_holders[irq];
    const unsigned bit = 1u << (com - 1);
    holders = level ? holders | bit : holders & ~bit;
    if (irq < 8)
        m->pic.set_line(irq, holders != 0);
}

class ComPortImpl : public ComPort, public PortDevice, public EventSource, public UartBoard {
public:
    // `peer` is the in-process caller inside `line` when the line is one.
    ComPortImpl(int com, unsigned base, int irq, const LineConfig &cfg,
                std::unique_ptr<LineBackend> line, PeerLine *peer)
        : com_(com), base_(base), irq_(irq), line_(std::move(line)), peer_(peer), modem_(*line_),
          uart_(cfg.model, cfg.paced, modem_, *this)
    {
        // 8N1 with DTR, RTS and OUT2 up: the port as the BBS hands it over.
        uart_.preset(static_cast<unsigned>((115200 + cfg.speed / 2) / cfg.speed), 0x03, 0x0B);
        map_ports(base_, 8, this);
        add_event_source(this);
        if (peer_)
            peer_->set_on_change([this] { changed(); });
    }

    ~ComPortImpl() override
    {
        // Leaves the scheduler and the bus before anything is closed, so neither calls into a port
        // being torn down. Dropping the IRQ hold keeps a dead port from holding a shared line up.
        remove_event_source(this);
        map_ports(base_, 8, nullptr);
        drive_irq(irq_, com_, false);
        shutdown();
    }

    bool start(std::string &error) override
    {
        if (!line_->start(error))
            return false;
        // The modem is told only once the line is up, and the UART is serviced at once instead of
        // waiting for the next scheduler pass.
        modem_.line_started();
        uart_.service(now_us());
        return true;
    }

    void set_logging(bool on) override { uart_.set_logging(on); }
    const std::vector<RegAccess> &log() const override { return uart_.log(); }
    void clear_log() override { uart_.clear_log(); }

    PeerLine *peer() override { return peer_; }

    void shutdown() override
    {
        // The UART finishes sending while the line is still open. The destructor comes here too,
        // so this can run a second time after an explicit shutdown.
        uart_.finish_transmit();
        line_->shutdown();
    }

    void host_hangup() override
    {
        if (peer_) {
            peer_->drop(); // the port looks through the peer's change report
        } else {
            // Other lines have no change callback here, so the UART is serviced by hand.
            line_->hang_up();
            changed();
        }
    }

    // PortDevice
    uint8_t port_read(unsigned port) override
    {
        if (!driven_) [[unlikely]]
            return first_read(port);
        return uart_.read(port - base_);
    }
    void port_write(unsigned port, uint8_t value) override
    {
        if (!driven_) [[unlikely]]
            return first_write(port, value);
        uart_.write(port - base_, value);
    }

    // EventSource
    void add_pollfds(std::vector<pollfd> &fds) override { line_->add_pollfds(fds); }
    void poll_result(const pollfd *fds, size_t count) override { line_->poll_result(fds, count); }
    void flush() override
    {
        line_->flush();
        look_for_loss();
    }
    void service(uint64_t now) override
    {
        line_->service(now);
        look_for_loss();
        uart_.service(now);
    }
    uint64_t next_deadline() override
    {
        return std::min(line_->next_deadline(), uart_.next_deadline());
    }

    // UartBoard
    uint64_t now() override { return now_us(); }
    void irq(bool level) override { drive_irq(irq_, com_, level); }
    void activity() override { note_activity(); }

private:
    void changed() { uart_.service(now_us()); }

    // Out of line, so that every other access goes straight to the UART.
    [[gnu::noinline]] uint8_t first_read(unsigned port)
    {
        now_driven();
        return uart_.read(port - base_);
    }
    [[gnu::noinline]] void first_write(unsigned port, uint8_t value)
    {
        now_driven();
        uart_.write(port - base_, value);
    }
    // The program's first access to this port: it is the caller's line from
    // now on, and a loss that came before ends its visit now.
    void now_driven()
    {
        driven_ = true;
        if (lost_)
            caller_line_gone();
    }
    // A host line gone for good is told once; only the caller's own line
    // makes the clock run ahead.
    void look_for_loss()
    {
        if (lost_ || !line_->gone_for_good())
            return;
        lost_ = true;
        if (driven_) {
            caller_line_gone();
            return;
        }
        const std::string text = "COM" + std::to_string(com_) + ": the line ended (" +
                                 line_->gone_for_good() +
                                 "); the program does not use it, the visit goes on";
        report_problem(text.c_str());
    }
    void caller_line_gone()
    {
        if (Machine *m = machine_or_null())
            m->host_gone();
    }

    int com_;
    unsigned base_;
    int irq_;
    std::unique_ptr<LineBackend> line_;
    PeerLine *peer_; // owned by line_
    Modem modem_;
    Uart uart_;
    bool driven_ = false; // the program has reached the UART
    bool lost_ = false;   // the host line ended for good
};

} // namespace

std::unique_ptr<ComPort> make_com_port(int com, unsigned base, int irq, const LineConfig &cfg,
                                       std::string &error)
{
    std::string label = "COM" + std::to_string(com);
    // Keeps the shift in drive_irq and its index into the IRQ holders within range.
    if (com < 1 || com > 4 || irq < 0 || irq > 15) {
        error = "no such port";
        return nullptr;
    }
    if (cfg.backend == LineKind::None) {
        error = "no line backend";
        return nullptr;
    }
    // These bounds also keep the constructor's divisor sound: 50 gives 2304, 115200 gives 1, and a
    // speed of 0 never reaches the division.
    if (cfg.speed < 50 || cfg.speed > 115200) {
        error = "line speed " + std::to_string(cfg.speed) + " is not 50 to 115200";
        return nullptr;
    }
    PeerLine *peer = nullptr;
    std::unique_ptr<LineBackend> line;
    if (cfg.backend == LineKind::Peer) {
        std::unique_ptr<PeerLine> p = make_peer_line();
        // Taken before the move, because the charset wrapper below hides the peer's own type.
        peer = p.get();
        line = std::move(p);
    } else {
        line = make_line_backend(cfg, label, error);
    }
    if (!line)
        return nullptr;
    line = with_charset(std::move(line), cfg.charset, cfg.terminal_type);
    return std::make_unique<ComPortImpl>(com, base, irq, cfg, std::move(line), peer);
}

int com_of_port(unsigned port)
{
    // Each port covers eight addresses: 2FDh lies in 2F8h-2FFh and gives 2, while 400h is just
    // past COM1 and gives 0.
    for (int i = 0; i < 4; ++i)
        if (port >= COM_BASE[i] && port < COM_BASE[i] + 8)
            return i + 1;
    return 0;
}

std::string unconfigured_com_message(int com)
{
    // `com` must be 1 to 4, as it indexes COM_BASE unchecked.
    char text[200];
    std::snprintf(text, sizeof text,
                  "COM%d (port %03Xh) is not mapped: start with --com%d=listen:%s:2323 "
                  "or another line (see --help)",
                  com, COM_BASE[com - 1], com, DEFAULT_HOST);
    return text;
}

} // namespace pc
