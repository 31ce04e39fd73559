// Opening the door from the drop file and closing it with the right message,
// the rewritten PCBOARD.SYS and the exit code in `option`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/console/console.h"
#include "door/io/io.h"
#include "door/io/textfile.h"
#include "door/io/timeacct.h"
#include "door/link/dropfiles.h"
#include "door/link/link.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "platform/pc.h"

int door_state = DOOR_NOT_OPEN;

// Straight to the local screen: nothing has set `display` yet when these
// are shown, and the sysop must see them.
void startup_message(const char *text)
{
    char prev = 0;
    for (const char *p = text; *p; prev = *p++) {
        if (*p == '\n' && prev != '\r')
            local_putc('\r');
        local_putc(*p);
    }
}

static void startup_failed() { dos_exit(1); }

// The line's waits keep the sysop's keys alive through this.
static void read_one_key() { check_keypress(0); }

void open_port(int com)
{
    line_wait_keys = read_one_key;
    sysop_key_hook = sysop_key;
    status_redraw_hook = refresh_status;
    if (install_port(com) == PORT_IRQ_UNUSABLE) {
        startup_message("Error in \"PORT\" usage: IRQ 0 to 7 only\n");
        startup_failed();
    }
}

static void upper_case(char *s)
{
    for (; *s; s++)
        if (*s >= 'a' && *s <= 'z')
            *s = static_cast<char>(*s - 32);
}

// DOOR32.SYS names the caller's line by descriptor: it becomes COM1 unless
// an option mapped COM1 already (an option wins: with one, comm type 0 is a
// caller on that line too). 0 after a failure message.
static int adopt_handle()
{
    if (comm_type == 0) {
        // A stdio door that the BBS calls local still has its caller on
        // the line an option mapped.
        if (com_port_mapped(1)) {
            port = 1;
            std::strcpy(aport, "1");
            std::strcpy(baud_rate, bps_open);
        }
        return 1;
    }
    if (comm_handle < 0)
        return 1;
    char why[160];
    if (com_adopt_descriptor(1, comm_handle, why, sizeof why) >= 0)
        return 1;
    char text[240];
    std::snprintf(text, sizeof text, "\a\r\nERROR: line handle %d of DOOR32.SYS: %s\n", comm_handle,
                  why);
    startup_message(text);
    char line[400];
    std::snprintf(line, sizeof line, "%s: line handle %d: %s", dropfile_as_given, comm_handle, why);
    report_problem(line);
    return 0;
}

// Step 9 for GENERIC.SYS: the caller's name, typed at the keyboard.
static void ask_name()
{
    newline();
    s_puts("Please enter first and last name (MAX 25) -> ");
    get_cmdline_raw(45);
    const size_t len = std::min<size_t>(std::strlen(cmdline), 25);
    std::memcpy(fullname, cmdline, len);
    fullname[len] = 0;
    int n = 0;
    while (n < 14 && fullname[n] && fullname[n] != ' ') {
        firstname[n] = fullname[n];
        n++;
    }
    firstname[n] = 0;
}

// The reader's failure on the local screen, and the diagnostic with the
// path as the application gave it and the reason.
static void report_read_failure(const dropfile_read &r, const char *path)
{
    startup_message("\a\r\n");
    startup_message(r.message);
    startup_message(path);
    char line[480];
    std::snprintf(line, sizeof line, "%s: %s", path, r.why);
    report_problem(line);
}

static void out_of_memory()
{
    startup_message("\a\r\n");
    startup_message("Unable to allocate memory\n");
    report_problem("out of memory reading the drop file");
    startup_failed();
}

// The image lives for the whole visit; a second read reuses it.
static unsigned char *image_of_size(unsigned size)
{
    static unsigned allocated;
    if (dropfile_image && allocated < size) {
        std::free(dropfile_image);
        dropfile_image = nullptr;
    }
    if (!dropfile_image) {
        dropfile_image = static_cast<unsigned char *>(std::malloc(size));
        allocated = dropfile_image ? size : 0;
    }
    if (dropfile_image)
        std::memset(dropfile_image, 0, size);
    return dropfile_image;
}

// What the drop file said goes into the visit record.
static void store_dropfile(const dropfile_read &r, dropfile_kind kind)
{
    const unsigned size = kind == DROP_PCBOARD ? PCBSYS_IMAGE_SIZE : LINE_IMAGE_SIZE;
    if (!image_of_size(size))
        out_of_memory();
    std::memcpy(dropfile_image, r.image, r.image_size);
    dropfile_image_size = r.image_size;
    if (r.has_conferences) {
        static char *owned;
        const size_t len = std::strlen(r.conferences);
        char *copy = static_cast<char *>(std::malloc(len + 1));
        if (!copy)
            out_of_memory();
        std::memcpy(copy, r.conferences, len + 1);
        std::free(owned);
        owned = copy;
        conferences = copy;
    }
    if (dropfile_handle >= 0)
        dos_close(dropfile_handle);
    dropfile_handle = r.handle;
    visit_store_dropfile(r.fields);
    if (r.users_file_off)
        USERSFILE = 0;
}

// A local visit with nobody at the local screen: no caller can play it.
static void refuse_visit_without_caller()
{
    startup_message("\a\r\nNo caller: a local visit with no console\n");
    char line[400];
    std::snprintf(line, sizeof line,
                  "%s: a local visit and no console: nobody can play it; pass the caller's line "
                  "(--com1=fd:N, --com1=stdio, ...) or a console (--console=curses)",
                  dropfile_as_given);
    report_problem(line);
    startup_failed();
}

void open_door(char *dropfile, char *usersfile, char *portoption)
{
    set_attr(7);

    static char given[256];
    std::snprintf(given, sizeof given, "%s", dropfile);
    dropfile_as_given = given;
    upper_case(dropfile);
    const dropfile_kind kind = dropfile_kind_of(given);
    static dropfile_read got;
    got = read_dropfile(given, kind, visit_dropfile_fields());
    if (got.rc != LINK_OK) {
        report_read_failure(got, given);
        startup_failed();
    }
    store_dropfile(got, kind);
    if (DOOR32 == 1 && !adopt_handle())
        startup_failed();

    if (USERSFILE == 1 && read_users_file(usersfile, USERS_RECORD_SIZE, &user) != LINK_OK)
        startup_failed();

    local = std::strchr(baud_rate, 'L') ? 1 : 0;
    if (local && !local_console_present())
        refuse_visit_without_caller();

    if (parse_port_option(portoption, usersfile) != LINK_OK)
        startup_failed();

    if (!display_buffer)
        display_buffer = static_cast<char *>(std::malloc(DISPLAY_BUFFER_SIZE));
    if (!display_buffer) {
        startup_message("Unable to allocate memory\n");
        startup_failed();
    }

    date_text(todays_date_MMDDYY);
    time_text(system_time_HHMMSS);
    time_text(start_time_HHMMSS);

    open_port(port);
    door_state = DOOR_OPEN;

    if (GENERIC == 1)
        ask_name();

    clear_status();
    std::memset(cmdline, 0, sizeof cmdline);
    par[0] = 0;
    refresh_status();

    pcbsysbuf = dropfile_image;

    time_startup();

    newline();

    if (PCB12 == 1)
        limit_from_logon();

    log_visit_start(node, fullname, local, min_left);
}

// ---- close_door ------------------------------------------------------------------

static const char *cause_name(int cause)
{
    switch (cause) {
    case 0: return "normal return";
    case 1: return "carrier lost";
    case 2: return "keyboard inactivity";
    case 3: return "sysop sent the caller back";
    case 4: return "time used up";
    case 5: return "the caller logs off";
    default: return "unknown cause";
    }
}

static const char *closing_message(int cause)
{
    switch (cause) {
    case 1: return "\r\n\aCARRIER LOST!!";
    case 2: return "\r\n\aAutomatic disconnect, Keyboard Timeout!";
    case 3: return "\r\n\aSysop has requested your return to the board...";
    case 4: return "\r\n\a Returning to system, time Expired!";
    case 5: return logoff_msg;
    default: return exit_msg;
    }
}

// PCBOARD.SYS goes back with the carried credit, or blanked after a log-off.
static void write_back_pcboard()
{
    if (option == 5) {
        std::memset(dropfile_image + 9, ' ', 119);
    } else {
        time_credit_old += time_credit;
        time_credit = 0;
        put_image_word(time_credit_old, PCB12 == 1 ? IMAGE_CREDIT_OLD : IMAGE_CREDIT);
    }
    if (dos_lseek(dropfile_handle, 0, DOS_SEEK_SET) == 0)
        dos_write(dropfile_handle, dropfile_image, dropfile_image_size);
}

// The message to the caller and the local screen, one character at a time.
static void send_to_caller(const char *text)
{
    char one[2] = {0, 0};
    for (const char *p = text; *p; p++) {
        one[0] = *p;
        s_puts(one);
    }
}

void close_door()
{
    if (door_state != DOOR_OPEN)
        return;

    time_text(system_time_HHMMSS);

    if (line_dropfile == 0 && PCB == 1 && dropfile_image && dropfile_handle >= 0)
        write_back_pcboard();

    if (dropfile_handle >= 0)
        dos_close(dropfile_handle);
    dropfile_handle = -1;

    if (USERSFILE == 1) {
        if (PCB12 == 0) {
            write_users_file();
        } else if (users_handle >= 0) {
            dos_close(users_handle);
            users_handle = -1;
        }
    }

    if (flow_held == 1) {
        disable();
        tqueue_clear();
        tx_held = 0;
        enable();
    }

    if (carrier_lost == 1) {
        if (flow_held == 0) {
            option = 1;
            display = 1;
            if (FORCEOFFHOOK == 1)
                force_offhook();
        }
        s_putsn(closing_message(option));
    } else {
        newline();
        if (graphics == 1)
            color(logoff_color);
        if (sysop_exit == 1)
            option = 3;
        if (kbd_timeout == 1)
            option = 2;
        if (time_expired == 1)
            option = 4;
        send_to_caller(closing_message(option));
    }

    int saved = DUMP_USER;
    DUMP_USER = 0;
    restore_port();
    DUMP_USER = saved;
    door_state = DOOR_CLOSED;
    log_visit_cause(option, cause_name(option));
}
