// The champions: fifteen best games in hiscore.dat, the champions screen
// and "Try Again", and the saves when a game ends and when the visit ends.
#include <cstdio>
#include <cstring>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

unsigned hisclockwait = 1000;

// The store's messages, told on the sysop's screen and in the log too.
static void tellsysop(const char *text)
{
    local_puts("\r\n");
    local_puts(text);
    local_puts("\r\n");
    log_line(text);
}
static const bool teller_set = (champteller = tellsysop, true);

// ---- The file ------------------------------------------------------------------
// A game's entry goes into the journal the moment the game ends; whoever
// next holds hiscore.dat's lock merges it (champions/table.cpp). The caller is
// shown the merged view and never waits for the lock.

void loadhisc()
{
    champview(hisc);
    std::memset(hiscmine, 0, sizeof hiscmine);
    if (hiscbroken || hiscpending())
        mergehisc(0, 0, 0); // what others left, merged if the lock is free now
}

// This visit's unsaved entries into the journal; those that cannot be
// written there stay marked (and are told).
static void journalmine()
{
    for (int i = 0; i < nhisc; i++) {
        if (!hiscmine[i] || hisc[i].score == 0)
            continue;
        char name[560], why[96];
        if (jnladd(&hisc[i], name, sizeof name, why, sizeof why) == 0) {
            hiscmine[i] = 0;
            continue;
        }
        char text[900];
        std::snprintf(text, sizeof text,
                      "Champions entry could not be put in the journal (%s: %s); the entry of %s "
                      "(%lu) stays in memory until a save of this visit gets the lock.",
                      name[0] ? name : jnlnm, why[0] ? why : "write failed", hisc[i].name,
                      static_cast<unsigned long>(hisc[i].score));
        champtell(text);
    }
}

void retryhisc()
{
    if (hiscpending())
        mergehisc(0, 0, 0);
}

int savehisc()
{
    journalmine();
    if (!hiscpending()) {
        int h = dos_open(hiscnm, DOS_RDONLY | DOS_DENYNONE);
        if (h >= 0) {
            dos_close(h);
            return 0; // nothing new, and the file is there
        }
    }
    // Never past the hang-up limit: a BBS kills a door soon after the line is gone.
    unsigned wait = hisclockwait;
    if (carrier_lost && wait > 1000)
        wait = 1000;
    // One merge takes jnlmax entries at most; a journal that many dead nodes
    // filled takes a few (bounded: the rest waits for the next save).
    static char batch[jnlmax][jnlidsize];
    int rc = 0;
    for (int round = 0; round < 16; round++) {
        const int listed = jnlids(batch, jnlmax);
        rc = mergehisc(wait, 0, 1);
        if (rc != 0 || listed < jnlmax)
            break;
    }
    return rc;
}

// ---- The champions screen -------------------------------------------------------
// ---- After a game ------------------------------------------------------------

static void toscreen(const char *text, void *) { s_putstd(text); }

static void enterscore()
{
    hiscrec e = {};
    e.score = score;
    e.rclr = rclr;
    e.lvl = lvl;
    copytext(e.name, sizeof e.name, fullname);
    dosdate_t d;
    dos_getdate(&d);
    char date[24];
    std::snprintf(date, sizeof date, "%02i/%02i/%4i", static_cast<int>(d.month),
                  static_cast<int>(d.day), static_cast<int>(d.year));
    copytext(e.date, sizeof e.date, date);
    if (rankentry(hisc, hiscmine, &e) < 0)
        return;
    forecolor(cnorm);
    flush_RQUEUE();
}

static char upcase(int k)
{
    char c = static_cast<char>(k);
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The visit's games for the log's end line: how many, and the best one's
// score, level and rows.
static unsigned games;
static uint32_t best_score;
static int best_level, best_rows;

static void logresult()
{
    char v[16];
    std::snprintf(v, sizeof v, "%u", games);
    log_visit_result("games", v);
    if (games == 0)
        return;
    std::snprintf(v, sizeof v, "%lu", static_cast<unsigned long>(best_score));
    log_visit_result("best_score", v);
    std::snprintf(v, sizeof v, "%d", best_level);
    log_visit_result("best_level", v);
    std::snprintf(v, sizeof v, "%d", best_rows);
    log_visit_result("best_rows", v);
}

void resultstart()
{
    games = 0;
    best_score = 0;
    best_level = best_rows = 0;
    logresult();
}

static void noteresult()
{
    if (games++ == 0 || score > best_score) {
        best_score = score;
        best_level = lvl;
        best_rows = rclr;
    }
    logresult();
}

void cleanup()
{
    if (played) {
        played = 0;
        noteresult();
        enterscore();
    }
    journalmine(); // durable before anything can wait
    refreshhisc(); // the merged view: what every node will see
    if (!DUMP_USER) {
        // Home first: the art relies on the clear to home the cursor, which
        // not every terminal does.
        s_putstd("\x1b[H");
        s_putstd(champart());
        champentries(hisc, toscreen, nullptr);
    }
    // One try at the lock, no wait: the bulletins show the table as saved.
    mergehisc(0, 1, 0);
    if (DUMP_USER) {
        endgame = 1;
        return;
    }
    endgame = 0;
    cup(23, 31);
    s_putstd("\x1b[32;41mTry Again (y/n)? \x1b[0m");
    flush_RQUEUE();
    char answer;
    do
        answer = upcase(wait_keypress());
    while (answer != 'Y' && answer != 'N' && !DUMP_USER);
    endgame = answer == 'N';
    endgame |= DUMP_USER;
}

void restore()
{
    savehisc();
    clrscna();
    close_door();
    resetclrs();
    dos_exit(option);
}
