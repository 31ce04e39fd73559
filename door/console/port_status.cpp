// View 3 of the status rows: the serial line at a glance.
#include "door/console/console.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"

static void put_text(const char *s)
{
    for (; *s; ++s)
        local_putc(static_cast<unsigned char>(*s) < 0x20 ? ' ' : *s);
}

static char digit(int v) { return v ? '1' : '0'; }

// " CTS:   DCD:  " style: the digits go to characters 6 and 13.
static void line_pair(int row, const char *tmpl, char first, char second)
{
    char text[15];
    for (int i = 0; i < 14; ++i)
        text[i] = tmpl[i];
    text[14] = 0;
    text[6] = first;
    text[13] = second;
    set_r_c(row, 50);
    put_text(text);
}

// The next field's column, or further right when the text before it ran
// long (a six-digit speed, a three-digit node): nothing is overwritten.
static void field_at(int row, int col)
{
    int now = cursor_col();
    set_r_c(row, now > col ? now : col);
}

static void blinking_at(int row, int col, const char *text)
{
    set_r_c(row, col);
    set_attr(BLINK_ATTR);
    put_text(text);
}

void port_status()
{
    // The lines can be sampled only through an installed UART; without one
    // the four digits show "-" rather than a value nobody read.
    bool sampled = port_active & 1;
    if (sampled)
        flow_status();

    put_text(" DTE Baud: ");
    put_text(bps_open);
    field_at(24, 20);
    put_text(" ErrCorr: ");
    put_text(error_connection != 0 ? "Yes" : "No");

    set_r_c(25, 3);
    put_text(" Carrier : ");
    put_text(baud_rate);
    field_at(25, 20);
    put_text(" Uart   : ");
    if (baud_rate[0] == 'L')
        put_text("N/A");
    else if (tx_burst != 15)
        put_text("8250/16450");
    else
        put_text("16550A FIFO enabled");

    line_pair(24, " CTS:   DCD:  ", sampled ? (flow_held ? '0' : '1') : '-',
              sampled ? digit(dcd_state) : '-');
    line_pair(25, " DSR:   DTR:  ", sampled ? digit(dsr_state) : '-',
              sampled ? digit(dtr_state) : '-');

    if (tx_held)
        blinking_at(25, 67, "FLOW");
    if (tqueue_overflow & 0xFF)
        blinking_at(24, 67, "TQUEUE FULL");
}
