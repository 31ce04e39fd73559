// Transmit path: the transmit queue fed to the UART by its interrupt
// routine, output flow control (CTS, the caller's XON/XOFF and Ctrl-K), the
// waits for room and for the queue to drain, and direct modem commands.
#include "door/serial/serial.h"
#include "door/visit/visit.h"

tqueue_t TQUEUE;

volatile int tx_busy;
volatile int tqueue_overflow;
volatile int dsr_state;
volatile int dcd_state;
volatile int dtr_state;
int drain_ticks = 5;
void (*line_wait_keys)() = nullptr;

namespace {

constexpr uint16_t TQ_MASK = TQUEUE_SIZE - 1;
constexpr uint16_t TQ_LAST = TQUEUE_SIZE - 1; // the last slot
constexpr int TQ_ROOM = TQUEUE_SIZE - 1;      // bytes the application may queue

constexpr unsigned OVERFLOW_PAUSE_MS = 200;
constexpr unsigned DRAIN_PAUSE_MS = 55;
constexpr int DRAIN_PERIODS = 5;
constexpr unsigned MODEM_BYTE_LIMIT_MS = 1000;

// Keeps the sysop's keys alive on each pass of a wait for the line.
void keys_while_waiting()
{
    if (line_wait_keys)
        line_wait_keys();
}

void set_ier(uint8_t value)
{
    ier_shadow = value;
    uart_out(UART_IER, value);
}

// Whether tqueue_put would refuse a byte now. Once the write index is on
// the last slot the queue takes nothing until it has emptied completely; a
// queue full by its count takes nothing either (a priority insertion can
// move the read index back onto the last slot).
bool tqueue_refuses()
{
    bool was = irq_off();
    bool refuses = (TQUEUE.head == TQ_LAST && TQUEUE.tail != TQ_LAST) || TQUEUE.count >= TQ_ROOM;
    irq_restore(was);
    return refuses;
}

bool cts_high() { return uart_in(UART_MSR) & MSR_CTS; }

bool holding_register_empty() { return uart_in(UART_LSR) & LSR_THRE; }

// A modem command must reach the modem whole, also when the drain returned
// early (DUMP_USER is set after a lost carrier): wait for the holding
// register, up to a second per byte.
void wait_holding_register()
{
    for (unsigned ms = 0; !holding_register_empty() && ms < MODEM_BYTE_LIMIT_MS; ms++)
        delay(1);
}

void set_line_flags(int v)
{
    flow_held = v;
    DUMP_USER = v;
    carrier_lost = v;
}

} // namespace

int tqueue_len()
{
    bool was = irq_off();
    int n = TQUEUE.count;
    irq_restore(was);
    return n;
}

int tqueue_free()
{
    if (!(port_active & 1))
        return 0;
    int n = TQ_ROOM - tqueue_len();
    return n > 0 ? n : 0;
}

int tqueue_put(unsigned char c)
{
    bool was = irq_off();
    if (tqueue_refuses()) {
        tqueue_overflow = tqueue_overflow + 1;
        irq_restore(was);
        return 0;
    }
    TQUEUE.buf[TQUEUE.head] = c;
    TQUEUE.head = (TQUEUE.head + 1) & TQ_MASK;
    TQUEUE.count = TQUEUE.count + 1;
    if (!(dtr_state == 0 && (uart_in(UART_IER) & IER_TX))) {
        ier_shadow = IER_TX_ON;
        uart_out(UART_IER, 0);
        uart_out(UART_IER, IER_TX_ON);
    }
    irq_restore(was);
    return 1;
}

void tx_fill()
{
    if (!tx_held && TQUEUE.count != 0) {
        uint16_t tail = TQUEUE.tail;
        int left = TQUEUE.count;
        int sent = 0;
        while (sent < tx_burst && left > 0) {
            if (flow_status() & 1)
                break;
            uart_out(UART_THR, TQUEUE.buf[tail]);
            tail = (tail + 1) & TQ_MASK;
            left--;
            sent++;
        }
        TQUEUE.tail = tail;
        TQUEUE.count = left;
        tx_busy = 1;
        if (sent == tx_burst)
            return;
    }
    set_ier(IER_TX_OFF);
    tx_busy = 0;
}

// c becomes the next byte sent. The queue is never full for this: the
// application may fill it to 4095 only, leaving one slot. Should that slot
// already hold an unsent XON or XOFF, the new one replaces it (the caller
// needs only the latest of the two).
//
// With the transmitter idle the burst is written here. The FIFO may still
// hold the end of a short burst (tx_busy drops as soon as the queue runs
// empty), and a full burst on top of it would overflow it and lose output:
// the holding register is let empty first.
void tqueue_push_front(unsigned char c)
{
    bool was = irq_off();
    if (TQUEUE.count >= TQUEUE_SIZE) {
        TQUEUE.buf[TQUEUE.tail] = c;
    } else {
        TQUEUE.tail = (TQUEUE.tail - 1) & TQ_MASK;
        TQUEUE.buf[TQUEUE.tail] = c;
        TQUEUE.count = TQUEUE.count + 1;
    }
    if (tx_busy == 0) {
        tx_busy = 1;
        while (!holding_register_empty()) {
        }
        tx_fill();
        while (!holding_register_empty()) {
        }
        tx_busy = 0;
    }
    irq_restore(was);
}

void tqueue_clear()
{
    bool was = irq_off();
    TQUEUE.count = 0;
    TQUEUE.head = 0;
    TQUEUE.tail = 0;
    tx_busy = 0;
    irq_restore(was);
}

void CtrlK_ON() { ctrlk_enabled = 1; }

void CtrlK_OFF()
{
    ctrlk_enabled = 0;
    ctrlk_received = 0;
}

int ctrlk_state() { return ctrlk_enabled ? (ctrlk_enabled & ctrlk_received) : 0; }

// With no UART selected there is no line to sample: nothing holds output
// back (result 0, flow_held 0) and the sampled line states stay as they are.
int flow_status()
{
    if (!port_selected) {
        flow_held = 0;
        return 0;
    }
    uart_out(UART_MCR, MCR_ON);
    dtr_state = 1;
    uint8_t msr = uart_in(UART_MSR);
    dsr_state = (msr & MSR_DSR) ? 1 : 0;
    dcd_state = (msr & MSR_DCD) ? 1 : 0;
    if (msr & MSR_CTS) {
        flow_held = 0;
        if (dcd_state)
            return 0;
        return carrier_watch == 1 ? 3 : 0;
    }
    flow_held = 1;
    return dcd_state ? 1 : 3;
}

void transmit_char(char c)
{
    if ((local & 1) || !(port_active & 1) || tqueue_free() == 0)
        return;
    tqueue_put(static_cast<unsigned char>(c));
}

// The wait for room (the queue refused a byte). Returns 1 to retry the
// refused byte, 0 to abandon the text. Only what the wait decides itself
// is written back: an F8, a break, a time-out or a time expiry raised
// meanwhile stays in DUMP_USER.
static int overflow_wait()
{
    int n = tqueue_len();
    if (n == 0)
        n = 200;
    int pass = 0;
    for (; pass < n; pass++) {
        if (DUMP_USER & 1)
            return 0;
        if (!tqueue_refuses() || ctrlk_state() || tx_held)
            break;
        delay(OVERFLOW_PAUSE_MS);
        keys_while_waiting();
    }
    if (pass == n && flow_status() == 3) {
        set_line_flags(1);
        return 0;
    }
    tqueue_overflow = 0;
    flow_held = 0;
    if (ctrlk_state())
        return 0;
    // While the interrupt routine is sending, poll without pause. While
    // output is held (CTS low, the caller's XOFF) pause and keep the sysop's
    // keys alive; leave when anything ends the visit.
    for (;;) {
        if (kbd_timeout & 1)
            return 0;
        if (DUMP_USER & 1)
            return 0;
        int fs = flow_status();
        if (fs == 3) {
            set_line_flags(1);
            return 0;
        }
        if (fs == 1 || tx_held) {
            delay(DRAIN_PAUSE_MS);
            keys_while_waiting();
        }
        if (tx_busy == 0 || ctrlk_received)
            break;
    }
    tqueue_overflow = 0;
    return 1;
}

void transmit_data(const char *text)
{
    if (carrier_lost)
        return;
    if (!(local & 1) && (port_active & 1)) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
        bool retry = tqueue_free() == 0;
        for (;;) {
            if (!retry) {
                if (ctrlk_state() || *p == 0)
                    break;
                if (tqueue_put(*p)) {
                    p++;
                    continue;
                }
            }
            retry = false;
            if (!overflow_wait())
                break;
        }
    }
    ctrlk_received = ctrlk_state();
}

// Waits until the queue and the holding register are empty. While the
// interrupt routine is sending and CTS allows it the wait has no limit;
// otherwise it gives up (1) after five periods of drain_ticks 55 ms pauses
// without the queue emptying.
int tqueue_drain()
{
    int periods = 0;
    int result = 0;
check_carrier:
    if (carrier_watch && carrier_lost)
        goto done;
poll_keys:
    keys_while_waiting();
    if (DUMP_USER & 1)
        goto done;
    if (tx_busy) {
        if (tqueue_len() == 0)
            goto holding_register;
        if (cts_high()) {
            periods = 0;
            if (carrier_watch)
                goto check_carrier;
            goto poll_keys;
        }
    }
period:
    keys_while_waiting();
    if (tqueue_len() == 0)
        goto holding_register;
    for (int k = 0; k < drain_ticks; k++) {
        delay(DRAIN_PAUSE_MS);
        keys_while_waiting();
        if (DUMP_USER & 1)
            goto done;
        if (tqueue_len() == 0)
            goto holding_register;
    }
    if (++periods >= DRAIN_PERIODS) {
        result = 1;
        goto done;
    }
    goto poll_keys;
holding_register:
    if (!holding_register_empty())
        goto period;
done:
    flow_held = result;
    return result;
}

void transmit_modem(const char *text)
{
    bool was = irq_off();
    TQUEUE.count = 0;
    TQUEUE.head = 0;
    TQUEUE.tail = 0;
    irq_restore(was);
    carrier_watch = 0;
    drain_ticks = 5;
    if (!port_selected)
        return;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        was = irq_off();
        uart_out(UART_THR, *p);
        irq_restore(was);
        tqueue_drain();
        wait_holding_register();
    }
}
