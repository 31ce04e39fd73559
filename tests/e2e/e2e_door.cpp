// A small door for the end-to-end runs: opens the door from the drop file
// named by its first argument (DOOR.SYS when none), greets the caller, and
// answers every key k with "<k>" until the caller types q; L is answered
// with thirty numbered lines ("LINE 01" to "LINE 30", each on a line of its
// own), enough to scroll the screen. Ends with the door's closing cause as
// its exit code.
#include <cstdio>
#include <cstring>

#include "door/link/door.h"

int dos_main(int argc, char **argv)
{
    char drop[128] = "DOOR.SYS";
    if (argc > 1) {
        std::strncpy(drop, argv[1], sizeof drop - 1);
        drop[sizeof drop - 1] = 0;
    }
    open_door(drop, nullptr, nullptr);
    s_puts("E2E DOOR READY, hello ");
    s_puts(firstname);
    newline();
    for (;;) {
        int k = wait_keypress();
        if (DUMP_USER || k == 'q')
            break;
        if (k == 'L') {
            for (int i = 1; i <= 30; ++i) {
                char line[16];
                std::snprintf(line, sizeof line, "LINE %02d", i);
                newline();
                s_puts(line);
            }
            continue;
        }
        s_putc('<');
        s_putc(k);
        s_putc('>');
    }
    newline();
    s_puts("E2E DOOR BYE");
    close_door();
    return option;
}
