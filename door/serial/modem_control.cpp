// Modem control lines and the line supervision timer: DTR, the carrier,
// hanging up after a lost carrier, and the timer-tick watch over the carrier
// and the caller's inactivity.
#include "door/serial/serial.h"
#include "door/visit/visit.h"

volatile int carrier_watch = 1;
volatile int status_refresh;
volatile int timer_busy;

volatile int sv_ticks;
volatile int cd_countdown = 10;
volatile int cd_missing;
volatile unsigned char idle_seconds;
volatile unsigned char idle_minutes;

namespace {

// Supervision periods, in timer ticks and supervision seconds.
constexpr int TICKS_PER_SECOND = 19;
constexpr int SECONDS_PER_MINUTE = 59;
constexpr int CD_SAMPLE_TICKS = 9;
constexpr int CD_MISSING_LIMIT = 9; // the tenth sample without carrier ends the visit
constexpr int FIRST_BELL_MINUTE = 2;
constexpr int TIMEOUT_MINUTE = 5;

void bios_teletype(char c)
{
    REGS r{};
    r.h.ah = VIDEO_TELETYPE;
    r.h.al = static_cast<uint8_t>(c);
    r.h.bh = 0;
    int86(INT_VIDEO, &r, &r);
}

// One carrier sample; true when this one was the tenth without carrier.
bool carrier_sample_ends_visit()
{
    if ((local & 1) || !port_selected)
        return false;
    cd_countdown = cd_countdown - 1;
    if (cd_countdown > 0)
        return false;
    cd_countdown = CD_SAMPLE_TICKS;
    if (uart_in(UART_MSR) & MSR_DCD)
        return false;
    cd_missing = cd_missing + 1;
    return cd_missing > CD_MISSING_LIMIT;
}

void idle_minute_passed()
{
    int minute = idle_minutes;
    if (minute == TIMEOUT_MINUTE) {
        kbd_timeout = 1;
        beep_caller(BEL);
        DUMP_USER = 1;
    } else if (minute >= FIRST_BELL_MINUTE) {
        beep_caller(BEL);
    }
}

void supervise_tick()
{
    if (carrier_lost == 1)
        return;
    sv_ticks = sv_ticks + 1;
    if (carrier_sample_ends_visit()) {
        carrier_lost = 1;
        DUMP_USER = 1;
        return;
    }
    if (sv_ticks < TICKS_PER_SECOND)
        return;
    sv_ticks = 0;
    idle_seconds = idle_seconds + 1;
    if (idle_seconds < SECONDS_PER_MINUTE)
        return;
    idle_seconds = 0;
    status_refresh = 1;
    idle_minutes = idle_minutes + 1;
    idle_minute_passed();
}

} // namespace

void clear_idle_counters()
{
    idle_seconds = 0;
    idle_minutes = 0;
}

void raise_dtr()
{
    if (!port_selected)
        return;
    uart_enable();
    dtr_state = 1;
}

void lower_dtr()
{
    if (!port_selected)
        return;
    uart_out(UART_MCR, uart_in(UART_MCR) & 0xF4);
    dtr_state = 0;
}

int check_cd()
{
    if (!port_selected)
        return CD_WITHOUT_PORT;
    uint8_t msr = uart_in(UART_MSR);
    return (msr & MSR_DCD) ? msr : 0;
}

void carrier_off()
{
    bool was = irq_off();
    timer_busy = 1;
    carrier_watch = 0;
    irq_restore(was);
}

void debug_on() { carrier_off(); }

void carrier_on()
{
    bool was = irq_off();
    timer_busy = 0;
    carrier_watch = 1;
    irq_restore(was);
}

void debug_off() { carrier_on(); }

void force_offhook()
{
    if (!(port_active & 1))
        return;
    lower_dtr();
    delay(2000);
    raise_dtr();
    delay(1000);
    transmit_modem("ATH1\r");
}

// Runs inside the timer interrupt. No bell goes to the caller at the
// time-out itself, nor while the interrupt routine is sending.
void beep_caller(char c)
{
    bios_teletype(c);
    if ((local & 1) || tx_busy == 1 || !(port_active & 1))
        return;
    if (check_cd() == 0) {
        DUMP_USER = 1;
        return;
    }
    if (kbd_timeout & 1) {
        DUMP_USER = 1;
        return;
    }
    while (!(uart_in(UART_LSR) & LSR_THRE) && !(kbd_timeout & 1)) {
    }
    bool was = irq_off();
    uart_out(UART_THR, static_cast<uint8_t>(c));
    irq_restore(was);
}

uint32_t line_quiet_ticks()
{
    if (getvect(INT_TIMER) != line_timer)
        return 1;
    if (timer_busy || carrier_lost == 1)
        return QUIET_TICKS_ANY;
    // The tick that brings the idle seconds to a whole minute.
    int seconds_left = SECONDS_PER_MINUTE - 1 - idle_seconds;
    if (seconds_left < 0)
        seconds_left = 0;
    int ticks = TICKS_PER_SECOND - sv_ticks + TICKS_PER_SECOND * seconds_left;
    // While the carrier is missing every sample counts towards the end;
    // while it is there, a drop wakes the machine by itself.
    if (!(local & 1) && port_selected && cd_countdown < ticks && check_cd() == 0)
        ticks = cd_countdown;
    return ticks < 1 ? 1 : static_cast<uint32_t>(ticks);
}

void line_timer(REGS *r)
{
    if (timer_busy) {
        old_timer_isr(r);
        return;
    }
    timer_busy = 1;
    enable();
    supervise_tick();
    timer_busy = 0;
    old_timer_isr(r);
}
