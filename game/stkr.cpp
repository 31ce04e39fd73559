// The program's entry, start-up and the game loop.
#include <cstring>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

int forced_local;
int minleft;
int32_t duration;
int32_t time_start;
int endgame;

static const char msgcfg[] = "Invalid Configuration file.\r\nPlease inform your sysop.\r\n";
static const char msg7bit[] = "Stakora " STKR_VERSION " uses 8-bit graphics.\r\n"
                              "You will have to log off and sign on again \r\n"
                              "to the BBS with 8-bit, no parity settings. \r\n";
static const char msgansi[] = "Stakora " STKR_VERSION " makes use of ANSI.SYS graphics. \r\n"
                              "Please change your user definition in the BBS \r\n"
                              "to allow color.  \r\n";

void error_exit()
{
    delay(10000);
    close_door();
    dos_exit(1);
}

void init()
{
    first_init = 1;
    mkxblktab();
    for (int i = 0; i < nblkclrs; i++)
        blkclr[i] = blkclrtab[i];
    clow = msgclrtab[0];
    cnorm = msgclrtab[1];
    chigh = msgclrtab[2];

    if (readcfg(cfgnm) != 0) {
        // The door is not open: this reaches the local screen only, and
        // whatever display holds.
        startup_message(msgcfg);
        error_exit();
    }
    if (forced_local)
        std::strcpy(callinfo, "GENERIC.SYS");

    std::strcpy(progname, "Stakora " STKR_VERSION);
    open_door(callinfo, nullptr, nullptr);
    clr_screen();
    if (forced_local)
        graphics = 1;
    if (parity == '7') {
        s_putstd(msg7bit);
        error_exit();
    }
    if (graphics == 0) {
        s_putstd(msgansi);
        error_exit();
    }

    minleft = cur_min = min_left;
    duration = (static_cast<int32_t>(minleft) - 1) * 60;
    time_start = clocksecs();
    loadhisc();
}

void initgame()
{
    getoptions();
    for (int i = 0; i < nblocks; i++)
        blkstats[i] = 0;
    blks = 0;
    for (int r = 0; r < xblkrows; r++)
        for (int c = 0; c < blkcols; c++)
            field[r][c] = 0;
    for (int c = 0; c < blkcols; c++)
        field[xblkrows][c] = 1;
}

int dos_main(int argc, char **argv)
{
    FORCEOFFHOOK = 1;
    USERSFILE = 0;
    forced_local = 0;
    if (argc > 1) {
        for (char *p = argv[1]; *p; p++)
            if (*p >= 'a' && *p <= 'z')
                *p = static_cast<char>(*p - 'a' + 'A');
        if (std::strstr(argv[1], "LOCAL"))
            forced_local = 1;
    }
    init();
    while (endgame == 0) {
        initgame();
        if (endgame == 0)
            drawscreen();
        if (endgame == 0)
            play();
        cleanup();
    }
    restore();
}
