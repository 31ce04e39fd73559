// The program the real-terminal test runs under tmux on the platform's main
// with the curses console: it draws a known screen (ANSI text through DOS,
// CP437 glyphs and every colour through the video BIOS) and shows each key
// word it reads, until it reads 'q'; 's' runs the shell script named by its
// second argument as a child program. Its first argument names a file that
// gets its process id.
#include <unistd.h>

#include <cstdio>

#include "platform/pc.h"

static int breaks = 0;
static void count_break(REGS *) { ++breaks; }

static void dos_puts(const char *s)
{
    for (; *s; ++s) {
        REGS r{};
        r.h.ah = DOS_CHAR_OUT;
        r.h.dl = static_cast<uint8_t>(*s);
        int86(INT_DOS, &r, &r);
    }
}

static void put_cell(int row, int col, uint8_t ch, uint8_t attr)
{
    REGS r{};
    r.h.ah = VIDEO_SET_CURSOR;
    r.h.dh = static_cast<uint8_t>(row);
    r.h.dl = static_cast<uint8_t>(col);
    int86(INT_VIDEO, &r, &r);
    r = REGS{};
    r.h.ah = VIDEO_WRITE_CHAR;
    r.h.al = ch;
    r.h.bl = attr;
    r.x.cx = 1;
    int86(INT_VIDEO, &r, &r);
}

static void show_keys(uint16_t last, int count)
{
    char line[80];
    std::snprintf(line, sizeof line, "\x1b[11;1Hkey %04X count %d breaks %d\x1b[K",
                  static_cast<unsigned>(last), count, breaks);
    dos_puts(line);
}

int dos_main(int argc, char **argv)
{
    if (argc > 1) {
        if (FILE *f = std::fopen(argv[1], "w")) {
            std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
            std::fclose(f);
        }
    }
    setvect(INT_BREAK, count_break);
    dos_puts("\x1b[2J\x1b[1;33;44mSTAKORA\x1b[0m \x1b[5;31mblink\x1b[0m");
    static const uint8_t glyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xC9, 0xCD,
                                     0xBB, 0x01, 0x03, 0xFE, 0x82};
    for (size_t i = 0; i < sizeof glyphs; ++i)
        put_cell(2, static_cast<int>(i), glyphs[i], 0x1E);
    for (int fg = 0; fg < 16; ++fg)
        put_cell(3, fg, 'X', static_cast<uint8_t>(fg));
    for (int bg = 0; bg < 8; ++bg)
        put_cell(4, bg, 'Y', static_cast<uint8_t>(bg << 4 | 0x0F));
    uint16_t last = 0;
    int count = 0, shown_breaks = 0;
    show_keys(last, count);
    dos_puts("\x1b[13;5H");
    for (;;) {
        REGS r{};
        r.h.ah = KBD_PEEK;
        int86(INT_KEYBOARD, &r, &r);
        if (r.x.flags & FLAG_ZERO) {
            if (breaks == shown_breaks)
                continue;
            shown_breaks = breaks;
        } else {
            r = REGS{};
            r.h.ah = KBD_READ;
            int86(INT_KEYBOARD, &r, &r);
            if (r.x.ax == 0x1071)
                return 0; // q
            if (r.x.ax == 0x1F73 && argc > 2)
                dos_spawn("/bin/sh", argv[2]); // s
            last = r.x.ax;
            ++count;
        }
        show_keys(last, count);
        dos_puts("\x1b[13;5H");
    }
}
