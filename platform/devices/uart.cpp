#include "platform/devices/uart.h"

#include <algorithm>

namespace pc {

namespace {

enum : uint8_t {
    IER_RDA = 0x01,
    IER_THRE = 0x02,
    IER_RLS = 0x04,
    IER_MS = 0x08,
    LCR_DLAB = 0x80,
    MCR_DTR = 0x01,
    MCR_RTS = 0x02,
    MCR_OUT1 = 0x04,
    MCR_OUT2 = 0x08,
    MCR_LOOP = 0x10,
    LSR_DR = 0x01,
    LSR_OE = 0x02,
    LSR_ERRORS = 0x1E,
    LSR_THRE = 0x20,
    LSR_TEMT = 0x40,
    MSR_DCTS = 0x01,
    MSR_DDSR = 0x02,
    MSR_TERI = 0x04,
    MSR_DDCD = 0x08,
    MSR_CTS = 0x10,
    MSR_DSR = 0x20,
    MSR_RI = 0x40,
    MSR_DCD = 0x80,
    IIR_NONE = 0x01,
    IIR_MSR = 0x00,
    IIR_THRE = 0x02,
    IIR_RDA = 0x04,
    IIR_RLS = 0x06,
    IIR_TIMEOUT = 0x0C,
    IIR_FIFO = 0xC0,
};

constexpr unsigned TRIGGER_LEVELS[4] = {1, 4, 8, 14};

} // namespace

Uart::Uart(UartModel model, bool paced, UartLine &line, UartBoard &board)
    : model_(model), paced_(paced), line_(line), board_(board)
{
    msr_lines_ = 0;
    sample_lines();
    // Lines already high at construction are the starting state, not a change for MSR to report.
    msr_delta_ = 0;
}

void Uart::preset(unsigned divisor, uint8_t lcr, uint8_t mcr)
{
    divisor_ = divisor & 0xFFFF;
    lcr_ = lcr & 0x7F;
    mcr_ = mcr & 0x1F;
    line_.set_format(divisor_, lcr_);
    if (!loopback())
        line_.set_outputs(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
    sample_lines();
    msr_delta_ = 0;
    update_irq();
}

// ---- Timing -----------------------------------------------------------------------

// Start bit, 5 to 8 data bits, parity, 1, 1.5 or 2 stop bits; a bit lasts
// divisor / 115200 seconds (1.8432 MHz clock, 16 samples a bit).
uint64_t Uart::char_time_us() const
{
    unsigned data = 5 + (lcr_ & 3);
    // Counted in half bits so that 1.5 stop bits stay whole. 8 data bits, no parity and 1 stop bit
    // give 2 * 9 + 2 = 20; at divisor 3 that is 20 * 3 * 1000000 / 230400 = 260.4, rounded up to
    // 261 microseconds.
    unsigned half_bits = 2 * (1 + data + ((lcr_ & 0x08) ? 1 : 0));
    if (lcr_ & 0x04)
        half_bits += data == 5 ? 3 : 4;
    else
        half_bits += 2;
    uint64_t div = divisor_ ? divisor_ : 65536;
    uint64_t us = (half_bits * div * 1000000ull + 2 * 115200 - 1) / (2 * 115200);
    return us ? us : 1;
}

void Uart::advance(uint64_t now)
{
    if (!paced_)
        return;
    bool again = true;
    // `now` may lie several characters past the last call. Each one starts from the end of the one
    // before, not from `now`, so the rate holds however seldom this runs.
    while (again) {
        again = false;
        if (tsr_busy_ && tsr_done_ <= now) {
            uint64_t at = tsr_done_;
            tsr_busy_ = false;
            shift_out(tsr_, at);
            start_transmitter(at);
            if (!tsr_busy_)
                board_.activity(); // TEMT
            again = true;
        }
        if (rsr_busy_ && rsr_done_ <= now) {
            rsr_busy_ = false;
            receive_char(rsr_, rsr_done_);
            again = true;
        }
        if (!rsr_busy_ && !loopback() && line_.has_input()) {
            // After a gap the old end time would make the new character finish too early, so it
            // starts at `now`.
            uint64_t start = rx_line_idle_ ? now : rsr_done_;
            rsr_ = line_.take();
            rsr_busy_ = true;
            rx_line_idle_ = false;
            rsr_done_ = start + char_time_us();
            again = true;
        } else if (!rsr_busy_) {
            rx_line_idle_ = true;
        }
    }
    // Time-out after four character times without an arrival or an RBR read, 4 * 261 = 1044
    // microseconds in the example of char_time_us().
    if (fifo_on_ && rx_.count && !timeout_ && now >= rx_touched_ + 4 * char_time_us()) {
        timeout_ = true;
        board_.activity();
    }
}

uint64_t Uart::next_deadline()
{
    bool line_waiting = !loopback() && line_.has_input();
    // A full receiver gives no deadline: no byte can be taken until the program reads RBR, and 0
    // would leave the machine no sleep.
    if (!paced_)
        return line_waiting && rx_.count < capacity() ? 0 : UINT64_MAX;
    uint64_t t = UINT64_MAX;
    if (tsr_busy_)
        t = std::min(t, tsr_done_);
    if (rsr_busy_)
        t = std::min(t, rsr_done_);
    else if (line_waiting)
        t = 0;
    if (fifo_on_ && rx_.count && !timeout_)
        t = std::min(t, rx_touched_ + 4 * char_time_us());
    return t;
}

void Uart::service(uint64_t now)
{
    advance(now);
    pull_line(now);
    sample_lines();
    update_irq();
}

// ---- Transmitter --------------------------------------------------------------------

// THR to the shift register as soon as it is free; THR empty raises THRE.
void Uart::start_transmitter(uint64_t at)
{
    if (tsr_busy_ || tx_.count == 0)
        return;
    tsr_ = tx_.pop();
    tsr_busy_ = true;
    tsr_done_ = at + char_time_us();
    // THRE comes with the load that empties the queue: of three bytes waiting, only the third
    // raises it.
    if (tx_.count == 0) {
        thr_pending_ = true;
        board_.activity();
    }
}

// Sends what is left without waiting out the line timing, shift register first so that the bytes
// keep their order.
void Uart::finish_transmit()
{
    if (tsr_busy_) {
        tsr_busy_ = false;
        shift_out(tsr_, tsr_done_);
    }
    while (tx_.count)
        shift_out(tx_.pop(), board_.now());
}

void Uart::shift_out(uint8_t byte, uint64_t at)
{
    if (loopback())
        receive_char(byte, at);
    else
        line_.transmit(byte);
}

void Uart::write_thr(uint8_t value)
{
    thr_pending_ = false;
    if (!paced_) {
        shift_out(value, 0); // unpaced: no time is kept for it
        // Pending again before write() settles the level. A handler that read IIR first had THRE
        // cleared, so the next interrupt comes as a fresh rising edge unless another cause kept
        // the level up.
        thr_pending_ = true;
        board_.activity();
        return;
    }
    if (tx_.count < capacity())
        tx_.push(value);
    else if (!fifo_on_)
        tx_.last() = value; // a full holding register is overwritten; a full FIFO drops it
    // An idle shift register takes the byte at once, so even without FIFO a second write fits
    // behind the first.
    start_transmitter(board_.now());
}

// ---- Receiver -----------------------------------------------------------------------

// A character completed in the receiver. A full RBR (or FIFO) means an
// overrun: without FIFO the new character overwrites RBR, with FIFO it is lost.
void Uart::receive_char(uint8_t byte, uint64_t at)
{
    if (rx_.count < capacity()) {
        rx_.push(byte);
    } else {
        lsr_errors_ |= LSR_OE;
        if (!fifo_on_)
            rx_.last() = byte;
    }
    rx_touched_ = at;
    board_.activity();
}

// Unpaced: characters waiting on the line come in while there is room.
void Uart::pull_line(uint64_t now)
{
    if (paced_ || loopback())
        return;
    // What does not fit stays buffered in the line, so bytes from it cause no overrun here.
    while (rx_.count < capacity() && line_.has_input())
        receive_char(line_.take(), now);
}

uint8_t Uart::read_rbr()
{
    if (rx_.count)
        rbr_ = rx_.pop();
    timeout_ = false;
    if (paced_) {
        rx_touched_ = board_.now();
    } else {
        // Room just made is refilled at once. The time can be 0 because rx_touched_ is read in
        // paced mode only.
        pull_line(0);
    }
    return rbr_;
}

void Uart::clear_rx()
{
    rx_.clear();
    timeout_ = false;
}

void Uart::clear_tx()
{
    bool was_empty = thr_empty();
    tx_.clear();
    if (!was_empty)
        thr_pending_ = true;
}

// ---- Interrupt identification ----------------------------------------------------

bool Uart::timeout_pending() const
{
    if (!fifo_on_ || rx_.count == 0)
        return false;
    // Unpaced there is no clock to wait on, so a remainder counts as timed out at once: 3 bytes
    // under a trigger of 8 would otherwise raise no interrupt.
    return paced_ ? timeout_ : true;
}

// Priorities: line status, received data (or character time-out), THR
// empty, modem status. Looked at after every register access: inline.
[[gnu::always_inline]] inline uint8_t Uart::cause() const
{
    if (ier_ == 0)
        return IIR_NONE;
    if ((ier_ & IER_RLS) && (lsr_errors_ & LSR_ERRORS))
        return IIR_RLS;
    if (ier_ & IER_RDA) {
        if (rx_.count >= (fifo_on_ ? trigger_ : 1))
            return IIR_RDA;
        if (timeout_pending())
            return IIR_TIMEOUT;
    }
    if ((ier_ & IER_THRE) && thr_pending_)
        return IIR_THRE;
    if ((ier_ & IER_MS) && msr_delta_)
        return IIR_MSR;
    return IIR_NONE;
}

uint8_t Uart::peek_iir() const { return cause() | (fifo_on_ ? IIR_FIFO : 0); }

// The PC board passes the UART's interrupt output to the 8259 only while
// OUT2 is set; in loopback the OUT2 pin is held inactive.
[[gnu::always_inline]] inline void Uart::update_irq()
{
    bool level = (mcr_ & MCR_OUT2) && !loopback() && cause() != IIR_NONE;
    if (level != irq_level_)
        drive_irq(level);
}

void Uart::drive_irq(bool level)
{
    irq_level_ = level;
    board_.irq(level);
    if (level)
        board_.activity();
}

uint8_t Uart::read_iir()
{
    uint8_t iir = peek_iir();
    // Reading clears THRE only when THRE is what it reports: with a higher cause first, it stays
    // pending for a later read.
    if ((iir & 0x0F) == IIR_THRE)
        thr_pending_ = false;
    return iir;
}

void Uart::write_ier(uint8_t value)
{
    value &= 0x0F;
    // Enabling the interrupt with the register already empty makes it pending, which lets a driver
    // start sending from its handler.
    if ((value & IER_THRE) && !(ier_ & IER_THRE) && thr_empty())
        thr_pending_ = true;
    if (!(value & IER_THRE))
        thr_pending_ = false;
    ier_ = value;
}

// FIFO control exists on the 16550A only; elsewhere offset 2 takes no writes.
void Uart::write_fcr(uint8_t value)
{
    if (model_ != UartModel::U16550A)
        return;
    bool enable = value & 0x01;
    if (enable != fifo_on_) {
        clear_rx();
        clear_tx();
        fifo_on_ = enable;
    }
    if (!enable)
        return;
    if (value & 0x02)
        clear_rx();
    if (value & 0x04)
        clear_tx();
    // Bits 6 and 7 pick the level: 0x87 gives index 2, 8 bytes.
    trigger_ = TRIGGER_LEVELS[value >> 6];
}

// ---- Line and modem control -------------------------------------------------------

void Uart::write_lcr(uint8_t value)
{
    // DLAB is left out, so opening the divisor latch does not reprogram the line.
    bool format_changed = (value & 0x3F) != (lcr_ & 0x3F);
    lcr_ = value;
    if (format_changed)
        line_.set_format(divisor_, lcr_ & 0x7F);
}

// In loopback the modem sees the control lines as they were when loopback
// began; they reach it again when loopback ends.
void Uart::write_mcr(uint8_t value)
{
    value &= 0x1F;
    uint8_t old = mcr_;
    mcr_ = value;
    if (!loopback()) {
        bool left_loopback = old & MCR_LOOP;
        if (left_loopback || ((old ^ value) & (MCR_DTR | MCR_RTS)))
            line_.set_outputs(value & MCR_DTR, value & MCR_RTS);
    }
    sample_lines();
    pull_line(0); // unpaced only, which keeps no receive times: no clock read
}

uint8_t Uart::peek_lsr() const
{
    uint8_t v = lsr_errors_;
    if (rx_.count)
        v |= LSR_DR;
    if (thr_empty())
        v |= LSR_THRE;
    if (tx_idle())
        v |= LSR_TEMT;
    return v;
}

uint8_t Uart::read_lsr()
{
    uint8_t v = peek_lsr();
    lsr_errors_ = 0;
    return v;
}

// Modem inputs; in loopback they are the UART's own outputs: CTS = RTS,
// DSR = DTR, RI = OUT1, DCD = OUT2. Delta bits latch until MSR is read.
void Uart::sample_lines()
{
    ModemLines l;
    if (loopback()) {
        l.cts = mcr_ & MCR_RTS;
        l.dsr = mcr_ & MCR_DTR;
        l.ri = mcr_ & MCR_OUT1;
        l.dcd = mcr_ & MCR_OUT2;
    } else {
        l = line_.lines();
    }
    uint8_t now =
        (l.cts ? MSR_CTS : 0) | (l.dsr ? MSR_DSR : 0) | (l.ri ? MSR_RI : 0) | (l.dcd ? MSR_DCD : 0);
    uint8_t changed = now ^ msr_lines_;
    if (!changed)
        return;
    if (changed & MSR_CTS)
        msr_delta_ |= MSR_DCTS;
    if (changed & MSR_DSR)
        msr_delta_ |= MSR_DDSR;
    // RI latches only as it falls; the other three latch on either edge.
    if ((msr_lines_ & MSR_RI) && !(now & MSR_RI))
        msr_delta_ |= MSR_TERI;
    if (changed & MSR_DCD)
        msr_delta_ |= MSR_DDCD;
    msr_lines_ = now;
    board_.activity();
}

uint8_t Uart::read_msr()
{
    sample_lines();
    uint8_t v = msr_lines_ | msr_delta_;
    msr_delta_ = 0;
    return v;
}

// ---- Register access ----------------------------------------------------------------

uint8_t Uart::read_reg(unsigned reg)
{
    bool dlab = lcr_ & LCR_DLAB;
    switch (reg) {
    case 0: return dlab ? divisor_ & 0xFF : read_rbr();
    case 1: return dlab ? divisor_ >> 8 : ier_;
    case 2: return read_iir();
    case 3: return lcr_;
    case 4: return mcr_;
    case 5: return read_lsr();
    case 6: return read_msr();
    default: return model_ == UartModel::U8250 ? 0xFF : scr_;
    }
}

void Uart::write_reg(unsigned reg, uint8_t value)
{
    bool dlab = lcr_ & LCR_DLAB;
    switch (reg) {
    case 0:
        if (dlab) {
            divisor_ = (divisor_ & 0xFF00) | value;
            line_.set_format(divisor_, lcr_ & 0x7F);
        } else {
            write_thr(value);
        }
        break;
    case 1:
        if (dlab) {
            divisor_ = (divisor_ & 0x00FF) | (value << 8);
            line_.set_format(divisor_, lcr_ & 0x7F);
        } else {
            write_ier(value);
        }
        break;
    case 2: write_fcr(value); break;
    case 3: write_lcr(value); break;
    case 4: write_mcr(value); break;
    case 7:
        if (model_ != UartModel::U8250)
            scr_ = value;
        break;
    default: break; // LSR and MSR are read-only
    }
}

uint8_t Uart::read(unsigned reg)
{
    reg &= 7;
    if (paced_)
        advance(board_.now());
    bool dlab = lcr_ & LCR_DLAB;
    uint8_t v = read_reg(reg);
    if (logging_)
        log_access(false, reg, v, dlab);
    update_irq();
    return v;
}

void Uart::write(unsigned reg, uint8_t value)
{
    reg &= 7;
    if (paced_)
        advance(board_.now());
    // Logged first, with the DLAB that chose the register; a write to LCR may change it.
    if (logging_)
        log_access(true, reg, value, lcr_ & LCR_DLAB);
    write_reg(reg, value);
    update_irq();
}

void Uart::log_access(bool write, unsigned reg, uint8_t value, bool dlab)
{
    // Dropping half at a time spares moving the whole log on each later access.
    if (log_.size() >= LOG_LIMIT)
        log_.erase(log_.begin(), log_.begin() + LOG_LIMIT / 2);
    log_.push_back(RegAccess{write, static_cast<uint8_t>(reg), value, dlab});
}

} // namespace pc
