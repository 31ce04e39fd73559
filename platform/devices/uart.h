// Register model of the PC's serial chips: 8250, 16450 and 16550A.
//
// The UART knows nothing of sockets: it shifts characters out to, and takes
// them in from, a UartLine (the modem), and reaches the PC around it through a
// UartBoard (clock, interrupt line, activity). Registers, by offset:
//   0 RBR (read) / THR (write)     DLL with DLAB
//   1 IER                          DLM with DLAB
//   2 IIR (read) / FCR (write, 16550A only)
//   3 LCR   4 MCR   5 LSR   6 MSR   7 SCR (absent on the 8250)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/config.h"
#include "platform/core/line.h"
#include "platform/core/uart_log.h"

namespace pc {

// The far side of the UART's serial pins and modem control lines.
class UartLine {
public:
    virtual ~UartLine() = default;
    virtual void transmit(uint8_t byte) = 0; // a character left the transmitter
    virtual bool has_input() = 0;            // a character is waiting to come in
    virtual uint8_t take() = 0;              // the next one (only after has_input)
    virtual ModemLines lines() = 0;
    virtual void set_outputs(bool dtr, bool rts) = 0;
    // The character format changed (divisor latch, LCR); a real device follows it.
    virtual void set_format(unsigned divisor, uint8_t lcr) { (void)divisor, (void)lcr; }
};

// What the UART sees of the PC: the clock, its IRQ pin (already gated by OUT2),
// and the machine's activity note.
class UartBoard {
public:
    virtual ~UartBoard() = default;
    virtual uint64_t now() = 0;
    virtual void irq(bool level) = 0;
    virtual void activity() = 0;
};

class Uart {
public:
    // paced: characters take their time on the wire (from the divisor and the
    // line control); unpaced: they go and come as fast as the program can take them.
    Uart(UartModel model, bool paced, UartLine &line, UartBoard &board);

    // The state a BBS leaves the port in before it starts a door.
    void preset(unsigned divisor, uint8_t lcr, uint8_t mcr);

    uint8_t read(unsigned reg);              // reg 0..7, logged
    void write(unsigned reg, uint8_t value); // logged

    // Advance line timing to `now`, take waiting characters, sample the modem lines.
    void service(uint64_t now);
    // Machine time of the next timed event (0: something can be done at once).
    uint64_t next_deadline();
    // The machine is being switched off: what the transmitter still holds
    // goes to the line now instead of in its own time.
    void finish_transmit();

    // The register access log is kept only while switched on (tests): it
    // costs in every access.
    void set_logging(bool on) { logging_ = on; }
    const std::vector<RegAccess> &log() const { return log_; }
    void clear_log() { log_.clear(); }

    // Side-effect-free views for tests and the status screen.
    bool irq_level() const { return irq_level_; }
    bool fifo_enabled() const { return fifo_on_; }
    unsigned divisor() const { return divisor_; }
    uint64_t char_time_us() const;
    uint8_t peek_lsr() const;
    uint8_t peek_iir() const;

private:
    static constexpr unsigned FIFO_SIZE = 16;
    static constexpr size_t LOG_LIMIT = 1u << 16;

    // A fixed ring of up to 16 characters; the non-FIFO chip uses one slot.
    struct Ring {
        uint8_t data[FIFO_SIZE] = {};
        unsigned head = 0, count = 0;
        void clear() { head = count = 0; }
        void push(uint8_t b) { data[(head + count++) % FIFO_SIZE] = b; }
        uint8_t pop()
        {
            uint8_t b = data[head];
            head = (head + 1) % FIFO_SIZE;
            --count;
            return b;
        }
        uint8_t &last() { return data[(head + count - 1) % FIFO_SIZE]; }
    };

    unsigned capacity() const { return fifo_on_ ? FIFO_SIZE : 1; }
    bool loopback() const { return mcr_ & 0x10; }
    bool thr_empty() const { return tx_.count == 0; }
    bool tx_idle() const { return thr_empty() && !tsr_busy_; }
    bool timeout_pending() const;
    inline uint8_t cause() const; // IIR bits 0-3

    uint8_t read_reg(unsigned reg);
    void write_reg(unsigned reg, uint8_t value);
    void write_thr(uint8_t value);
    void write_ier(uint8_t value);
    void write_fcr(uint8_t value);
    void write_lcr(uint8_t value);
    void write_mcr(uint8_t value);
    uint8_t read_rbr();
    uint8_t read_iir();
    uint8_t read_lsr();
    uint8_t read_msr();

    void advance(uint64_t now);
    void start_transmitter(uint64_t at);
    void shift_out(uint8_t byte, uint64_t at);
    void receive_char(uint8_t byte, uint64_t at);
    void pull_line(uint64_t now);
    void clear_rx();
    void clear_tx();
    void sample_lines();
    inline void update_irq();
    void drive_irq(bool level); // the pin changes
    void log_access(bool write, unsigned reg, uint8_t value, bool dlab);

    UartModel model_;
    bool paced_;
    UartLine &line_;
    UartBoard &board_;

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
    unsigned divisor_ = 12;
    bool fifo_on_ = false;
    unsigned trigger_ = 1;

    Ring rx_, tx_;
    uint8_t rbr_ = 0;          // last character read (an empty RBR reads it again)
    uint8_t lsr_errors_ = 0;   // OE PE FE BI, cleared by reading LSR
    bool thr_pending_ = false; // the THRE interrupt is latched
    bool timeout_ = false;     // paced 16550A: character time-out latched
    uint64_t rx_touched_ = 0;  // last character into or out of the receive FIFO

    bool tsr_busy_ = false; // transmitter shift register holds a character
    uint8_t tsr_ = 0;
    uint64_t tsr_done_ = 0;

    bool rsr_busy_ = false;    // paced: a character is on its way in
    bool rx_line_idle_ = true; // nothing arrived back to back
    uint8_t rsr_ = 0;
    uint64_t rsr_done_ = 0;

    uint8_t msr_lines_ = 0; // MSR bits 4-7 as last sampled
    uint8_t msr_delta_ = 0; // MSR bits 0-3
    bool irq_level_ = false;

    bool logging_ = false;
    std::vector<RegAccess> log_;
};

} // namespace pc
