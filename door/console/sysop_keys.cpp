// The sysop's keys: chat, DOS shell, the immediate end of the visit, the
// local screen switch, the PCBoard console flags and the status views.
#include <cstdio>
#include <cstring>

#include "door/console/console.h"
#include "door/io/io.h"
#include "door/io/timeacct.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"

char shell_program[256];

constexpr int ESC = 0x1B;

// ---- Console flags -------------------------------------------------------------------

int toggle_pcb_flag(int value, int offset)
{
    const char *text = value == 0 ? "-1" : " 0";
    // Only a PCBOARD.SYS image holds the flag words; the line formats keep
    // their raw text untouched.
    if (line_dropfile == 0 && dropfile_image && offset >= 0 &&
        static_cast<unsigned>(offset) + 2 <= dropfile_image_size) {
        dropfile_image[offset] = static_cast<unsigned char>(text[0]);
        dropfile_image[offset + 1] = static_cast<unsigned char>(text[1]);
    }
    return value == 0 ? 1 : 0; // "-1" & 1 is 1, " 0" & 1 is 0
}

void screen_toggle()
{
    display = toggle_pcb_flag(display, IMAGE_DISPLAY);
    if (display == 0) {
        clear_screen();
        return;
    }
    set_r_c(1, 1);
    local_puts("<Screen Display On>");
    clear_status();
    refresh_status();
}

// ---- Chat ---------------------------------------------------------------------------------

// One byte to both sides; a carriage return brings its line feed.
static void chat_echo(int c)
{
    s_putc(c);
    if (c == '\r')
        s_putc('\n');
}

void chat_loop()
{
    while (DUMP_USER != 1) {
        int b = sio_getbyte();
        if (b)
            chat_echo(b);
        int k = getkey();
        if (k == 0)
            continue;
        if (k == ESC)
            break;
        chat_echo(k);
    }
}

static void chat()
{
    clr_screen();
    time_text(system_time_HHMMSS);
    s_putv("Press (ESC) to end chat mode. ", "Sysop chat active at ", system_time_HHMMSS, nullptr);
    s_putc('.');
    newline();
    chat_loop();
    time_text(system_time_HHMMSS);
    clr_screen();
    s_putv("\r\nSysop chat ended at ", system_time_HHMMSS, nullptr);
    s_putc('.');
}

// ---- Shell --------------------------------------------------------------------------------

int shell_enter()
{
    newline();
    bool was = irq_off();
    timer_busy = 1;
    irq_restore(was);
    full_window();
    int attr = get_attr();
    // A name too long for the buffer is refused, not cut: a cut name could
    // run some other program.
    const char *comspec = dos_getenv("COMSPEC");
    shell_program[0] = 0;
    if (comspec && std::strlen(comspec) < sizeof shell_program)
        std::memcpy(shell_program, comspec, std::strlen(comspec) + 1);
    return attr;
}

void shell_leave(int attr)
{
    set_attr(attr);
    disable();
    timer_busy = 0;
    // The shell's programs may have reset the UART's FIFO.
    if ((port_active & 1) && tx_burst == 15)
        uart_out(UART_FCR, FCR_ON_14);
    enable();
    clear_status();
    refresh_status();
    newline();
}

static void shell()
{
    newline();
    s_puts("Sysop has exited to DOS, please standby ...");
    int attr = shell_enter();
    if (shell_program[0])
        dos_spawn(shell_program, "");
    shell_leave(attr);
    s_putv("Sysop has returned. Thanks for waiting, ", firstname, nullptr);
    s_putc('.');
    newline();
}

int dos_shell(const char *command)
{
    int attr = shell_enter();
    int result = -1;
    // The system-command call: the command interpreter runs the line. A line
    // too long for the tail is not run at all; a cut one could do harm.
    char tail[256];
    int n = std::snprintf(tail, sizeof tail, "/C %s", command ? command : "");
    if (shell_program[0] && n >= 0 && n < static_cast<int>(sizeof tail))
        result = dos_spawn(shell_program, tail);
    shell_leave(attr);
    return result;
}

// ---- Dispatcher ----------------------------------------------------------------------------

int sysop_key(int scan)
{
    switch (scan) {
    case KEY_F5: shell(); return 1;
    case KEY_F8:
        sysop_exit = 1;
        DUMP_USER = 1;
        return 1;
    case KEY_F9: screen_toggle(); return 1;
    case KEY_F10: chat(); return 1;
    default: break;
    }
    next_choice = NEXT_NONE;
    if (scan == KEY_ALT_H) {
        status_help();
        return 1;
    }
    if (GAP == 1 || WILDCAT == 1)
        return 0;
    switch (scan) {
    case KEY_ALT_X: next_key(NEXT_X); return 1;
    case KEY_ALT_N: next_key(NEXT_N); return 1;
    case KEY_F3:
        printer = toggle_pcb_flag(printer, IMAGE_PRINTER);
        refresh_status();
        return 1;
    case KEY_F7:
        callalarm = toggle_pcb_flag(callalarm, IMAGE_CALLALARM);
        refresh_status();
        return 1;
    case KEY_F4:
        pagebell = toggle_pcb_flag(pagebell, IMAGE_PAGEBELL);
        refresh_status();
        return 1;
    default: return 0;
    }
}

int sysop_scan()
{
    sysop_key(scan_code);
    return 0;
}
