// The door's serial line: the interrupt-driven UART driver with its receive
// queue, the transmit queue with XON/XOFF, CTS and Ctrl-K flow control, the
// modem control lines and the line supervision timer on interrupt 08h.
//
// Program-wide state, C-like. Everything that interrupt code changes is
// volatile; the main path touches the queue counters only with interrupts
// disabled around each access.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// ---- UART registers (offsets from port_base) and bits ----------------------
enum : unsigned {
    UART_RBR = 0, // receive buffer (read) / transmit holding (write)
    UART_THR = 0,
    UART_IER = 1, // interrupt enable
    UART_IIR = 2, // interrupt identification (read)
    UART_FCR = 2, // FIFO control (write)
    UART_LCR = 3, // line control
    UART_MCR = 4, // modem control
    UART_LSR = 5, // line status
    UART_MSR = 6, // modem status
};
enum : uint8_t {
    IER_RX = 0x01,
    IER_TX = 0x02,
    IER_LINE = 0x04,
    IER_MODEM = 0x08,
    IER_TX_OFF = 0x0D, // receive, line status and modem status interrupts
    IER_TX_ON = 0x0B,  // receive, transmitter empty and modem status interrupts
    MCR_DTR = 0x01,
    MCR_RTS = 0x02,
    MCR_OUT2 = 0x08,
    MCR_ON = 0x0B, // DTR, RTS and OUT2
    LSR_DR = 0x01,
    LSR_THRE = 0x20,
    LSR_ERRORS = 0x1E,
    MSR_CTS = 0x10,
    MSR_DSR = 0x20,
    MSR_DCD = 0x80,
    IIR_NONE = 0x01,
    IIR_CAUSE = 0x06,
    IIR_FIFO = 0x80,
    FCR_ON_14 = 0xC1, // FIFO on, receive trigger level 14
};
enum : unsigned { PIC_CMD = 0x20, PIC_MASK = 0x21 };
enum : uint8_t { PIC_EOI = 0x20 };

enum : uint8_t { XON = 0x11, XOFF = 0x13, CTRL_K = 0x0B, BEL = 0x07 };

// ---- Port descriptor ---------------------------------------------------------
extern uint16_t port_base;          // I/O address of the UART's first register
extern uint8_t port_vector;         // interrupt vector served (IRQ + 8)
extern uint8_t port_irq_mask;       // the IRQ's bit in the 8259 mask byte
extern volatile uint8_t ier_shadow; // value last meant for IER: 0x0D or 0x0B
extern int tx_burst;                // bytes per transmitter-empty interrupt: 15 with a FIFO, else 1
extern unsigned char port_active;   // 1: UART installed and a carrier was present
// Set by the port option parser after it filled port_base, port_vector and
// port_irq_mask; install_port then skips its COM1-COM4 table.
extern int port_option_given;

// 1 when port_base names a UART that install_port selected (a remote visit
// with a known port). Without it nothing here touches a port.
extern int port_selected;

// Only the master 8259 exists: IRQ 0 to 7. The port option parser refuses a
// line this rejects; install_port refuses it too (PORT_IRQ_UNUSABLE).
constexpr int PORT_IRQ_MAX = 7;
int port_irq_ok(int irq); // 1 for IRQ 0..7

// Handlers that install_port replaced, put back by restore_port (the video,
// DOS and break vectors are saved by hooks_install of the local screen).
extern isr_t old_port_isr;  // vector port_vector
extern isr_t old_timer_isr; // 08h: line_timer chains to it

// Register access through port_base, and the interrupt flag kept as found.
inline uint8_t uart_in(unsigned reg) { return inportb(port_base + reg); }
inline void uart_out(unsigned reg, uint8_t v) { outportb(port_base + reg, v); }
inline bool irq_off()
{
    bool was = interrupts_enabled();
    disable();
    return was;
}
inline void irq_restore(bool was)
{
    if (was)
        enable();
}

// ---- Queues --------------------------------------------------------------------
constexpr int RQUEUE_SIZE = 64;
constexpr int RQUEUE_XOFF_AT = 48; // XOFF sent when the count reaches this
constexpr int RQUEUE_XON_AT = 32;  // XON sent when read down to this or fewer
constexpr int TQUEUE_SIZE = 4096;  // at most TQUEUE_SIZE - 1 bytes counted

struct rqueue_t {
    unsigned char buf[RQUEUE_SIZE];
    volatile uint16_t head; // write index (interrupt routine)
    volatile uint16_t tail; // read index (application)
    volatile uint16_t count;
};
struct tqueue_t {
    unsigned char buf[TQUEUE_SIZE];
    volatile uint16_t head; // write index (application)
    volatile uint16_t tail; // read index (interrupt routine, priority insertion)
    volatile uint16_t count;
};
extern rqueue_t RQUEUE;
extern tqueue_t TQUEUE;

// ---- Receive-side flags ------------------------------------------------------------
extern volatile uint8_t xoff_sent;  // we sent XOFF; received bytes are dropped while set
extern volatile uint8_t tx_held;    // the caller sent XOFF; output stops until its next byte
extern volatile int ctrlk_received; // the caller pressed Ctrl-K
extern volatile int ctrlk_enabled;  // Ctrl-K also discards all pending output

// ---- Transmit-side state --------------------------------------------------------------
extern volatile int tx_busy;         // the interrupt routine is feeding the transmitter
extern volatile int tqueue_overflow; // bytes refused by TQUEUE ("TQUEUE FULL" while low byte != 0)
extern volatile int dsr_state;       // DSR as last sampled
extern volatile int dcd_state;       // DCD as last sampled
extern volatile int dtr_state;       // DTR as last written
extern int drain_ticks;              // 55 ms pauses that make one drain period
// (flow_held, carrier_lost, kbd_timeout and DUMP_USER are in door/link/visit.h)

// ---- Modem control and supervision state -----------------------------------------------
extern volatile int carrier_watch;  // 1: a missing carrier stops output and ends drains
extern volatile int status_refresh; // set each supervision minute; the input layer redraws
extern volatile int timer_busy;     // the timer hook runs or is suspended: ticks pass straight on

// Supervision timer counters, all counted in PC timer ticks.
extern volatile int sv_ticks;               // ticks of the current supervision second (0..18)
extern volatile int cd_countdown;           // ticks to the next carrier sample (first 10, then 9)
extern volatile int cd_missing;             // samples without carrier this visit (never reset)
extern volatile unsigned char idle_seconds; // supervision seconds without input (0..58)
extern volatile unsigned char idle_minutes; // supervision minutes without input
// Clears both idle counters (every received byte, every local key: reset_idle).
void clear_idle_counters();

// ---- UART driver and receive queue ------------------------------------------------------
// Installs the driver for COM `com` (nothing of the UART when local) and the
// timer, video, DOS and break hooks: PORT_INSTALLED. No carrier: DUMP_USER
// and carrier_lost, and still PORT_INSTALLED. A port option whose IRQ the
// driver cannot serve: PORT_IRQ_UNUSABLE and nothing installed (open_port
// turns it into the start-up failure).
enum : int { PORT_INSTALLED = 0, PORT_IRQ_UNUSABLE = 1 };
int install_port(int com);
// Drains output (with the carrier watch on), puts the UART, the 8259 mask
// and every vector back, and clears port_active.
void restore_port();
// Reset-and-enable: IER 0, status read, FIFO detection, IER 0x0D, MCR 0x0B.
void uart_enable();
void uart_isr(REGS *r);         // the service routine on port_vector
int r_count();                  // bytes waiting in RQUEUE (0..64)
int rqueue_get();               // oldest byte (0..255); 0 when empty
void flush_RQUEUE();            // empty RQUEUE; resumes a caller held by our XOFF
extern unsigned rqueue_flushes; // counts flush_RQUEUE calls (readers drop what they hold)

// ---- Transmit path and flow control --------------------------------------------------------
// Queues a string, waiting while the queue is full. The outcome shows in
// ctrlk_received, DUMP_USER, carrier_lost and flow_held.
void transmit_data(const char *text);
void transmit_char(char c); // queues one byte if there is room; never waits
// Empties TQUEUE and writes the text straight to the modem, byte by byte,
// each one after the holding register has emptied.
void transmit_modem(const char *text);
int tqueue_len();  // TQUEUE count (0..4095; 4096 after an insertion into a full queue)
int tqueue_free(); // room in TQUEUE; 0 with no port active
// Stores one byte and starts the transmitter: 1. Refused (queue full, or the
// write index on the last slot before the queue has emptied): counted in
// tqueue_overflow, 0.
int tqueue_put(unsigned char c);
void CtrlK_ON();
void CtrlK_OFF();  // also forgets a received Ctrl-K
int ctrlk_state(); // 1 when an enabled Ctrl-K abort was received
void tx_fill();    // feed the transmitter (interrupt routine, or interrupts off)
// Priority insertion: c is the next byte sent. With the transmitter idle it
// lets the holding register (FIFO) empty, writes a burst and waits again.
void tqueue_push_front(unsigned char c);
void tqueue_clear(); // discard all output; transmitter idle
// Raises DTR/RTS/OUT2 and samples the modem lines into dsr_state,
// dcd_state, dtr_state and flow_held. 0 send, 1 held by CTS, 3 carrier gone.
// With no UART selected (port_selected 0) it touches no port: result 0,
// flow_held 0, the three line states left as they are.
int flow_status();
// Waits until TQUEUE and the holding register are empty. Returns (and
// stores in flow_held) 1 when it gave up after five periods without progress.
int tqueue_drain();
// The one way up from the line to the keyboards: the transmit waits call it
// on each pass (after each pause) so that the sysop's keys stay alive while
// output is held. open_port sets it to read and dispatch one key
// (check_keypress(0)); while it is null the waits read no keys.
extern void (*line_wait_keys)();

// ---- Modem control ---------------------------------------------------------------------------
void raise_dtr(); // uart_enable, dtr_state 1
void lower_dtr(); // MCR &= 0xF4, dtr_state 0
// The modem status byte when DCD is high (bit 7 set), 0 when low. With no
// UART selected it touches no port and reports a line that is always up,
// CD_WITHOUT_PORT: a visit without a port has no carrier to lose. The
// supervision timer takes no carrier samples then either.
constexpr int CD_WITHOUT_PORT = MSR_DCD | MSR_DSR | MSR_CTS;
int check_cd();
void carrier_off();       // suspend the supervision timer, carrier watch off
void debug_on();          // same routine as carrier_off
void carrier_on();        // resume the supervision timer, carrier watch on
void debug_off();         // same routine as carrier_on
void force_offhook();     // drop DTR, raise it, "ATH1\r"
void beep_caller(char c); // bell on the local screen and, directly, to the caller
void line_timer(REGS *r); // the supervision timer on interrupt 08h
// A key wait may let the machine sleep through timer ticks: how many ticks
// from now until the supervision timer does something the visit can see
// (the end of a supervision minute; with the carrier missing, its next
// sample). 1 while a tick handler the door does not know holds int 08h;
// QUIET_TICKS_ANY while no tick is counted.
constexpr uint32_t QUIET_TICKS_ANY = UINT32_MAX;
uint32_t line_quiet_ticks();
