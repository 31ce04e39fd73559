// Paged display of a text or ANSI file to the caller and the local screen.
#include "door/io/textfile.h"

#include <cstdio>
#include <cstring>

#include "door/io/io.h"
#include "door/io/timeacct.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "platform/pc.h"

namespace {

constexpr int WRAP_COLUMN = 81; // a byte that brings col above this wraps

char pending[DISPLAY_PIECE + 1];
int pending_len;

// One piece of the file, to the local screen through DOS and to the caller.
void send_pending(int upto)
{
    if (upto <= 0)
        return;
    char keep = pending[upto];
    pending[upto] = 0;
    s_putstd(pending);
    pending[upto] = keep;
    std::memmove(pending, pending + upto, static_cast<size_t>(pending_len - upto));
    pending_len -= upto;
    pending[pending_len] = 0;
    reset_idle();
}

// A further typed word beginning with NS asks for the file without pauses.
bool nonstop_asked() { return get_nextpar() == 1 && par[0] == 'N' && par[1] == 'S'; }

// The display only reads, so it opens for reading: a file the door may not
// write (read-only permissions, another program denying writes) is still shown.
int open_read_only(const char *path) { return dos_open(path, DOS_RDONLY | DOS_DENYNONE); }

// A text file the caller could not be shown, for the sysop (the caller sees
// the open failure's message, or the display's end).
void tell_sysop(const char *path, const char *what, const char *why)
{
    char text[400];
    std::snprintf(text, sizeof text, "%s: %s: %s", path, what, why);
    report_problem(text);
}

} // namespace

int display_file(const char *path)
{
    newline();
    int saved_attr = get_attr();
    int paging = nonstop_asked() ? 0 : 1;
    int result = 0;

    int fd = open_read_only(path);
    if (fd < 0) {
        tell_sysop(path, "cannot be shown", dos_error_text());
        if (error_msg11[0] == 0)
            s_putv("\a\r\n", "ERROR: Unable to open: ", path, nullptr);
        else
            s_putv(error_msg11, nullptr);
        result = 1;
    } else {
        CtrlK_ON();
        int lines = 0, col = 0;
        int line_start = 0; // where the current line begins in the pending text
        pending_len = 0;
        bool done = false;
        while (!done) {
            int n = dos_read(fd, display_buffer, DISPLAY_BLOCK);
            if (n < 0) // ends the display as the file's end would; the sysop is told
                tell_sysop(path, "could not be shown to its end", dos_error_text());
            if (n <= 0)
                break;
            for (int i = 0; i < n && !done; i++) {
                if (check_CTRL_K())
                    ctrlk_received = 1;
                if (DUMP_USER == 1 || ctrlk_received == 1) {
                    done = true;
                    break;
                }
                char c = display_buffer[i];
                if (c == '\t')
                    c = ' ';
                pending[pending_len++] = c;
                col++;
                if (c == '\n' || col > WRAP_COLUMN) {
                    lines++;
                    col = 0;
                    line_start = pending_len;
                }
                if (paging && page_length != 0 && lines >= page_length) {
                    send_pending(line_start);
                    line_start = 0;
                    int answer = nomore();
                    lines = 0;
                    if (answer == 2) {
                        done = true;
                        break;
                    }
                    if (answer == 0)
                        paging = 0;
                    check_time_left();
                } else if (i == n - 1 || pending_len == DISPLAY_PIECE) {
                    send_pending(pending_len);
                    line_start = 0;
                    if (page_length != 0) {
                        status_refresh = 0;
                        check_time_left();
                    }
                }
            }
        }
        dos_close(fd);
    }

    set_attr(saved_attr);
    cmdline[0] = 0;
    CtrlK_OFF();
    return result;
}
