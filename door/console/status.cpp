// The sysop status rows 24 and 25: caller status, help lines, the port
// status view, the sysop-next mark and the blank rows.
#include <cstdio>
#include <cstring>

#include "door/console/console.h"
#include "door/io/timeacct.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"

// Draws rows 24 and 25 of the local screen through one routine, draw_status, which saves the
// cursor and colour, opens the full window, draws the view that status_mode selects and closes the
// window again. The entry points pick the view, call draw_status and then clear status_drawing,
// the flag that keeps a second drawing from starting inside the first. The caller view is built as
// text in two buffers before it is written, and the sysop-next mark goes on top of it.
int status_mode = STATUS_CALLER;
int next_choice = NEXT_NONE;
char status_line1[81];
char status_line2[81];

constexpr int ROW1 = 24, ROW2 = 25;
constexpr int MARK_COL = 74;
constexpr int LINE1_PAD_TO = 67;  // node text and first line together
constexpr int LINE2_HELP_AT = 45; // "ALT-H=Help" starts in column 46
constexpr int LINE2_END = 79;     // column 80 of row 25 is never written

// ---- Building text ----------------------------------------------------------------

// Appends s to buf (room for cap characters), control characters as blanks:
// the BIOS teletype would act on them and move the cursor off the rows.
static void append(char *buf, int cap, const char *s)
{
    // Text beyond cap is dropped, and buf needs cap + 1 bytes for the closing zero: the 81-byte
    // line buffers go with a cap of 80.
    int n = static_cast<int>(std::strlen(buf));
    for (; *s && n < cap; ++s, ++n) {
        unsigned char c = static_cast<unsigned char>(*s);
        buf[n] = c < 0x20 ? ' ' : *s;
    }
    buf[n] = 0;
}

// Blanks up to `width` characters; nothing when the text is already longer.
static void pad_to(char *buf, int cap, int width)
{
    int n = static_cast<int>(std::strlen(buf));
    if (width > cap)
        width = cap;
    while (n < width)
        buf[n++] = ' ';
    buf[n] = 0;
}

// Shortens buf to width characters; a negative width, as a very long node would give, empties it.
static void cut_to(char *buf, int width)
{
    if (width < 0)
        width = 0;
    if (static_cast<int>(std::strlen(buf)) > width)
        buf[width] = 0;
}

static void status_puts(const char *s)
{
    for (; *s; ++s)
        local_putc(static_cast<unsigned char>(*s) < 0x20 ? ' ' : *s);
}

static bool node_empty() { return node[0] == 0; }

static int node_len() { return static_cast<int>(std::strlen(node)); }

// Row 24, column 1: the node in its colour and one blank after it.
static void node_field()
{
    set_r_c(ROW1, 1);
    set_attr(PCB12 == 1 || GENERIC == 1 ? STATUS_ATTR : NODE_ATTR);
    status_puts(node);
    if (!node_empty())
        local_putc(' ');
}

// The first line, from the column after the node field to column 80.
static void build_line1(char *buf)
{
    constexpr int CAP = 80;
    buf[0] = 0;
    // What the node and its blank leave of the 80 columns: a two-character node leaves 77.
    int room = CAP - node_len() - (node_empty() ? 0 : 1);
    if (GENERIC != 1) {
        append(buf, CAP, "(");
        append(buf, CAP, baud_rate);
        append(buf, CAP, error_connection != 0 && local == 0 ? "E) " : ") ");
    }
    append(buf, CAP, user_record == 1 ? "SYSOP" : fullname);
    if (user.city[0]) {
        append(buf, CAP, " - ");
        append(buf, CAP, user.city);
    }
    // The clock keeps its columns: a first line too long for its room is cut.
    int text_room = LINE1_PAD_TO - node_len();
    // With a two-character node the text gets 65 characters in columns 4 to 68, so the clock fills
    // 69 to 73 and the blank after it falls on MARK_COL.
    cut_to(buf, text_room);
    pad_to(buf, CAP, text_room);
    char clock[6];
    std::memcpy(clock, system_time_HHMMSS, 5);
    clock[5] = 0;
    append(buf, CAP, clock);
    append(buf, CAP, " ");
    append(buf, CAP, time_logged);
    append(buf, CAP, " ");
    cut_to(buf, room);
}

static void build_line2(char *buf)
{
    constexpr int CAP = 80;
    buf[0] = 0;
    append(buf, CAP, todays_date_MMDDYY);
    bool hide_sec = GENERIC == 1 || PCB12 == 1 || (PCB == 1 && USERSFILE == 0);
    if (!hide_sec) {
        append(buf, CAP, "  Sec=");
        if (WILDCAT == 1 || GAP == 1) {
            append(buf, CAP, security_level);
        } else {
            char level[8];
            std::snprintf(level, sizeof level, "%d", user.security & 0xFF);
            // Masked to a byte, the level has at most three digits.
            append(buf, CAP, level);
        }
    }
    append(buf, CAP, "          ");
    // sysop_key does not act on F3, F4 and F7 for these two settings, so their flags are left out
    // too.
    if (WILDCAT != 1 && GAP != 1) {
        if (callalarm)
            append(buf, CAP, "(A)");
        if (pagebell)
            append(buf, CAP, "(B)");
        if (printer)
            append(buf, CAP, "(P)");
    }
    pad_to(buf, CAP, LINE2_HELP_AT);
    append(buf, CAP, "ALT-H=Help");
    int name_len = static_cast<int>(std::strlen(progname));
    if (name_len > LINE2_END)
        name_len = LINE2_END;
    // Right-aligns the name: eight characters are padded to 71 and end in column 79. If the text
    // before is already too long, the cut below takes the end of the name.
    pad_to(buf, CAP, LINE2_END - name_len);
    append(buf, CAP, progname);
    cut_to(buf, LINE2_END);
}

// ---- Views ------------------------------------------------------------------------

static void caller_status()
{
    time_text(system_time_HHMMSS);
    build_line1(status_line1);
    // Goes on from where node_field left the cursor.
    status_puts(status_line1);
    build_line2(status_line2);
    set_r_c(ROW2, 1);
    status_puts(status_line2);
    // Comes last, since writing row 24 would cover the mark.
    show_next_mark();
}

static void help_lines()
{
    status_puts(" Alt ->  N=Next X=DOS H=Com port status");
    set_r_c(ROW2, 3);
    status_puts(" F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat");
}

static void blank_rows()
{
    set_attr(STATUS_ATTR);
    set_r_c(ROW1, 1);
    for (int i = 0; i < 80; ++i)
        local_putc(' ');
    set_r_c(ROW2, 1);
    for (int i = 0; i < 79; ++i)
        local_putc(' ');
    // The last cell of the screen goes through the BIOS write call, which leaves the cursor alone;
    // teletype output there would scroll the screen.
    REGS r{};
    r.h.ah = VIDEO_WRITE_CHAR;
    r.h.al = ' ';
    r.h.bh = 0;
    r.h.bl = STATUS_ATTR;
    r.x.cx = 1;
    int86(INT_VIDEO, &r, &r);
}

// Reading does not move the cursor, so show_next_mark then writes to the same cell it has read.
static int screen_char_at_cursor()
{
    REGS r{};
    r.h.ah = VIDEO_READ_CHAR;
    r.h.bh = 0;
    int86(INT_VIDEO, &r, &r);
    return r.h.al;
}

void show_next_mark()
{
    if (display != 1 || line_dropfile != 0)
        return;
    if (!dropfile_image || dropfile_image_size <= IMAGE_NEXT_MARK)
        return;
    set_r_c(ROW1, MARK_COL);
    unsigned char mark;
    if (next_choice == NEXT_NONE) {
        mark = dropfile_image[IMAGE_NEXT_MARK];
    } else {
        unsigned char letter = next_choice == NEXT_N ? 'N' : 'X';
        // The screen itself holds the toggle's state: N chosen while N stands there gives a blank,
        // and X over N gives X.
        mark = screen_char_at_cursor() == letter ? ' ' : letter;
        dropfile_image[IMAGE_NEXT_MARK] = mark;
    }
    bool is_letter = (mark >= 'A' && mark <= 'Z') || (mark >= 'a' && mark <= 'z');
    // Only the screen gets the blank; the byte in the image stays as it is.
    if (mark < 0x20)
        mark = ' ';
    int attr = get_attr();
    if (is_letter)
        set_attr(BLINK_ATTR);
    local_putc(static_cast<char>(mark));
    set_attr(attr);
}

void draw_status()
{
    int row = cursor_row();
    int col = cursor_col();
    int attr = get_attr();

    status_drawing = 1;
    full_window();
    if (status_mode != STATUS_BLANK) {
        node_field();
        set_attr(STATUS_ATTR);
    }
    switch (status_mode) {
    case STATUS_HELP: help_lines(); break;
    case STATUS_PORT: port_status(); break;
    case STATUS_MARK:
        // The mark is drawn once over the rows; the stored view is caller status again, so the
        // next Alt-H leads to the help lines.
        status_mode = STATUS_CALLER;
        show_next_mark();
        break;
    case STATUS_BLANK: blank_rows(); break;
    default:
        status_mode = STATUS_CALLER;
        caller_status();
        break;
    }
    status_window();
    set_r_c(row, col);
    set_attr(attr);
}

// ---- Entry points -------------------------------------------------------------------

void refresh_status()
{
    if (!status_drawing && display == 1) {
        status_mode = STATUS_CALLER;
        draw_status();
        status_drawing = 0;
    }
    // Cleared even when nothing was drawn, or the key loops would ask again on each pass.
    status_refresh = 0;
}

void clear_status()
{
    if (display != 1 || status_drawing)
        return;
    // draw_status leaves the blank view in status_mode, so the old view is put back for
    // status_help to count on from.
    int mode = status_mode;
    status_mode = STATUS_BLANK;
    draw_status();
    status_mode = mode;
    status_line1[0] = 0;
    status_line2[0] = 0;
    status_refresh = 0;
    status_drawing = 0;
}

void status_help()
{
    if (status_drawing || display != 1)
        return;
    // The help and port views do not fill the rows, so old text must go first. The view then steps
    // 1 to 2, 2 to 3, and 3 to 4, which draw_status turns into 1.
    clear_status();
    status_mode += 1;
    draw_status();
    status_drawing = 0;
}

void next_key(int choice)
{
    // Recorded even during a drawing, so a later caller view still shows the choice.
    next_choice = choice;
    if (status_drawing)
        return;
    status_mode = STATUS_MARK;
    draw_status();
    status_drawing = 0;
}
