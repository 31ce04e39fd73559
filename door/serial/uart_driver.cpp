// UART driver: installation and removal, the interrupt service routine and
// the receive queue with XON/XOFF towards the caller.
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"

uint16_t port_base;
uint8_t port_vector;
uint8_t port_irq_mask;
volatile uint8_t ier_shadow;
int tx_burst = 1;
unsigned char port_active;
int port_option_given;
int port_selected;

isr_t old_port_isr;
isr_t old_timer_isr;

rqueue_t RQUEUE;

volatile uint8_t xoff_sent;
volatile uint8_t tx_held;
volatile int ctrlk_received;
volatile int ctrlk_enabled;

namespace {

constexpr int TIMEOUT_DRAIN_TICKS = 5; // as a modem command's drain

struct com_entry {
    uint16_t base;
    uint8_t vector;
    uint8_t mask;
};
const com_entry com_table[4] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

uint8_t saved_lcr;
uint8_t saved_mcr;
uint8_t saved_pic_mask;
bool port_vector_installed;
bool hooks_installed;

void set_ier(uint8_t value)
{
    ier_shadow = value;
    uart_out(UART_IER, value);
}

// The port option names the IRQ through port_vector and port_irq_mask; only
// a consistent pair for IRQ 0..7 can be served.
bool option_irq_usable()
{
    int irq = port_vector - 8;
    return port_irq_ok(irq) && port_irq_mask == (1u << irq);
}

// Chooses port_base, port_vector and port_irq_mask. False: no port. A port
// option has chosen them already (install_port has checked its IRQ).
bool select_port(int com)
{
    if (port_option_given)
        return true;
    if (com < 1 || com > 4)
        return false;
    const com_entry &e = com_table[com - 1];
    port_base = e.base;
    port_vector = e.vector;
    port_irq_mask = e.mask;
    return true;
}

// Installs the driver proper: vector, saved registers, enable, unmask.
// False when no carrier is present (the visit is then marked lost).
bool start_uart(int com)
{
    if (!select_port(com))
        return false;
    port_selected = 1;
    raise_dtr();
    if (check_cd() == 0) {
        DUMP_USER = 1;
        carrier_lost = 1;
        lower_dtr();
        return false;
    }
    port_active = 1;
    old_port_isr = getvect(port_vector);
    setvect(port_vector, uart_isr);
    port_vector_installed = true;
    saved_lcr = uart_in(UART_LCR);
    saved_mcr = uart_in(UART_MCR);
    saved_pic_mask = inportb(PIC_MASK);
    uart_enable();
    outportb(PIC_MASK, inportb(PIC_MASK) & ~port_irq_mask);
    outportb(PIC_CMD, PIC_EOI);
    return true;
}

// Output is restarted wherever the caller's next byte ends its XOFF: the
// transmitter interrupt goes back on when anything is queued.
void resume_after_xon()
{
    if (TQUEUE.count != 0)
        set_ier(IER_TX_ON);
}

// One received byte, if the kept line status shows one.
void receive_byte(uint8_t lsr)
{
    if (!(lsr & LSR_DR))
        return;
    uint8_t c = uart_in(UART_RBR);
    clear_idle_counters();
    if (c == CTRL_K) {
        ctrlk_received = 1;
        if (ctrlk_enabled) {
            set_ier(IER_TX_OFF);
            tqueue_clear();
        }
        return;
    }
    if (c == XOFF) {
        tx_held = 1;
        return;
    }
    if (tx_held) {
        tx_held = 0;
        resume_after_xon();
        return;
    }
    if (xoff_sent)
        return;
    RQUEUE.buf[RQUEUE.head] = c;
    RQUEUE.head = (RQUEUE.head + 1) & (RQUEUE_SIZE - 1);
    RQUEUE.count = RQUEUE.count + 1;
    if (RQUEUE.count >= RQUEUE_XOFF_AT) {
        xoff_sent = 1;
        tqueue_push_front(XOFF);
    }
}

// The transmitter-empty cause, with the line status kept for this pass.
void transmitter_empty(uint8_t lsr)
{
    if ((lsr & LSR_THRE) && ier_shadow == IER_TX_ON) {
        if (!(uart_in(UART_MSR) & MSR_CTS)) {
            set_ier(IER_TX_OFF);
        } else {
            tx_fill();
            if (tx_held)
                set_ier(IER_TX_OFF);
        }
    }
    receive_byte(lsr);
}

void modem_status_change(uint8_t lsr)
{
    if (uart_in(UART_MSR) & MSR_CTS) {
        ier_shadow = IER_TX_ON;
        uart_out(UART_IER, 0);
        uart_out(UART_IER, IER_TX_ON);
        transmitter_empty(lsr);
    } else {
        set_ier(IER_TX_OFF);
        receive_byte(lsr);
    }
}

void line_status_change()
{
    if (uart_in(UART_LSR) & LSR_ERRORS)
        uart_in(UART_MSR);
}

} // namespace

int port_irq_ok(int irq) { return irq >= 0 && irq <= PORT_IRQ_MAX; }

void uart_enable()
{
    uart_out(UART_IER, 0);
    uart_in(UART_RBR);
    uart_in(UART_MSR);
    uart_in(UART_LSR);
    uart_out(UART_FCR, FCR_ON_14);
    tx_burst = (uart_in(UART_IIR) & IIR_FIFO) ? 15 : 1;
    set_ier(IER_TX_OFF);
    uart_out(UART_MCR, MCR_ON);
}

int install_port(int com)
{
    port_active = 0;
    if (!(local & 1) && port_option_given && !option_irq_usable())
        return PORT_IRQ_UNUSABLE;
    if (!(local & 1))
        start_uart(com);
    xoff_sent = 0;
    tx_held = 0;
    tqueue_overflow = 0;
    ctrlk_received = 0;
    carrier_watch = 1;
    old_timer_isr = getvect(INT_TIMER);
    setvect(INT_TIMER, line_timer);
    hooks_install();
    hooks_installed = true;
    return PORT_INSTALLED;
}

void uart_isr(REGS *)
{
    uint8_t iir = uart_in(UART_IIR);
    if (!(iir & IIR_NONE)) {
        uint8_t lsr = uart_in(UART_LSR);
        do {
            switch (iir & IIR_CAUSE) {
            case 4: receive_byte(lsr); break;
            case 2: transmitter_empty(lsr); break;
            case 6: line_status_change(); break;
            case 0: modem_status_change(lsr); break;
            }
            lsr = uart_in(UART_LSR);
            iir = uart_in(UART_IIR);
        } while (!(iir & IIR_NONE));
    }
    disable();
    outportb(PIC_CMD, PIC_EOI);
    uart_out(UART_IER, 0);
    uart_out(UART_IER, ier_shadow);
}

int r_count()
{
    bool was = irq_off();
    int n = RQUEUE.count;
    irq_restore(was);
    return n;
}

int rqueue_get()
{
    if (r_count() == 0)
        return 0;
    unsigned char c = RQUEUE.buf[RQUEUE.tail];
    RQUEUE.tail = (RQUEUE.tail + 1) & (RQUEUE_SIZE - 1);
    bool was = irq_off();
    RQUEUE.count = RQUEUE.count - 1;
    if (xoff_sent && RQUEUE.count <= RQUEUE_XON_AT) {
        xoff_sent = 0;
        tqueue_push_front(XON);
    }
    irq_restore(was);
    return c;
}

// A flush while our XOFF holds the caller would leave reception stopped for
// good (only a byte taken from the queue sends XON): send it here.
unsigned rqueue_flushes;

void flush_RQUEUE()
{
    rqueue_flushes++;
    bool was = irq_off();
    RQUEUE.head = 0;
    RQUEUE.tail = 0;
    RQUEUE.count = 0;
    if (xoff_sent) {
        xoff_sent = 0;
        tqueue_push_front(XON);
    }
    irq_restore(was);
}

// Lets the queue drain, then puts the UART, the mask and the vectors back.
// port_active is cleared, so output written after this skips the port.
void restore_port()
{
    if (!(local & 1) && (port_active & 1)) {
        if (tqueue_len() != 0) {
            carrier_on();
            // A period a queued byte lets a slow line finish; after the
            // inactivity time-out a line that takes nothing would keep the
            // node for minutes, so that drain has the standard periods.
            drain_ticks = kbd_timeout == 1 ? TIMEOUT_DRAIN_TICKS : tqueue_len();
            tqueue_drain();
        }
        disable();
        uart_out(UART_IER, 0);
        uart_in(UART_RBR);
        uart_out(UART_LCR, saved_lcr);
        uart_out(UART_MCR, carrier_lost ? (saved_mcr & (MCR_DTR | MCR_OUT2)) : saved_mcr);
        if (tx_burst == 15) {
            uart_out(UART_FCR, 1);
            uart_out(UART_FCR, 0);
        }
        outportb(PIC_MASK, (inportb(PIC_MASK) & ~port_irq_mask) | (saved_pic_mask & port_irq_mask));
        if (port_vector_installed)
            setvect(port_vector, old_port_isr);
        port_vector_installed = false;
    }
    port_active = 0;
    if (!hooks_installed)
        return;
    disable();
    setvect(INT_TIMER, old_timer_isr);
    hooks_restore();
    hooks_installed = false;
    enable();
}
