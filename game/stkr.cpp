// The program's entry, start-up and the game loop.
#include <cstdio>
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

char dropfile_arg[256]; // -d PATH
int dropfile_given;

// The caller's line refused after the door opened: the diagnostic names the
// drop file that said so.
static void refused(const char *why)
{
    char line[400];
    std::snprintf(line, sizeof line, "%s: %s", dropfile_as_given, why);
    report_problem(line);
}

// stkr.cfg cannot serve. The door is not open: this reaches the local
// screen only, whatever display holds.
static void badcfg()
{
    startup_message(msgcfg);
    char line[400], here[256];
    if (dos_getcwd(here, sizeof here) != 0)
        std::strcpy(here, "?");
    std::snprintf(line, sizeof line, "%s (in %s): %s", cfgnm, here, cfgwhy);
    report_problem(line);
    error_exit();
}

void init()
{
    first_init = 1;
    mkxblktab();
    setclrs();

    // The drop file's path comes from stkr.cfg unless LOCAL or -d name it.
    const int cfgdrop = !forced_local && !dropfile_given;
    if (readcfg(cfgnm) != 0 || (cfgdrop && cfgdropfault(cfgnm) != 0))
        badcfg();
    char *dropfile = dropfile_given ? dropfile_arg : callinfo;
    if (forced_local) {
        std::strcpy(callinfo, "GENERIC.SYS");
        dropfile = callinfo;
    }

    std::strcpy(progname, "Stakora " STKR_VERSION);
    open_door(dropfile, nullptr, nullptr);
    clr_screen();
    if (forced_local)
        graphics = 1;
    if (parity == '7') {
        s_putstd(msg7bit);
        refused("the caller's line is 7-bit (word length 7); the game needs 8 bits");
        mendhisc();
        error_exit();
    }
    if (graphics == 0) {
        s_putstd(msgansi);
        refused("the caller has no ANSI graphics; the game needs them");
        mendhisc();
        error_exit();
    }

    minleft = cur_min = min_left;
    duration = (static_cast<int32_t>(minleft) - 1) * 60;
    time_start = clocksecs();
    loadhisc();
    resultstart();
}

void initgame()
{
    retryhisc();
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

// "-d PATH" anywhere among the arguments; 0 after a message for a bad one.
static int dropfile_option(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-d") != 0)
            continue;
        const char *why = nullptr;
        if (i + 1 >= argc || argv[i + 1][0] == 0)
            why = "-d needs the drop file's path";
        else if (std::strlen(argv[i + 1]) >= sizeof dropfile_arg)
            why = "-d: the drop file's path is too long";
        if (why) {
            report_problem(why); // the platform shows it once, as its own refusals
            return 0;
        }
        std::strcpy(dropfile_arg, argv[i + 1]);
        dropfile_given = 1;
        i++;
    }
    return 1;
}

// LOCAL anywhere in `arg`, in any letter case. The argument stays as the
// BBS wrote it (it is what ps shows).
static int haslocal(const char *arg)
{
    for (; *arg; arg++) {
        int k = 0;
        while (k < 5 && arg[k] && (arg[k] & ~0x20) == "LOCAL"[k])
            k++;
        if (k == 5)
            return 1;
    }
    return 0;
}

int gameargs(int argc, char **argv)
{
    forced_local = 0;
    dropfile_given = 0;
    dropfile_arg[0] = 0;
    if (!dropfile_option(argc, argv))
        return 0;
    if (argc > 1 && haslocal(argv[1]))
        forced_local = 1;
    return 1;
}

int dos_main(int argc, char **argv)
{
    FORCEOFFHOOK = 1;
    USERSFILE = 0;
    if (!gameargs(argc, argv))
        dos_exit(1);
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
