// The champions: fifteen best games in hiscore.dat, the champions screen
// and "Try Again", and the saves when a game ends and when the visit ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

hiscrec hisc[nhisc];
int hiscmine[nhisc];
unsigned hisclockwait = 1000;

// The store's messages, told on the sysop's screen and in the log too.
static void tellsysop(const char *text)
{
    local_puts("\r\n");
    local_puts(text);
    local_puts("\r\n");
    log_line(text);
}

// ---- The store -------------------------------------------------------------------
// A game's entry goes into the table at once when its lock is free, else
// into the journal, whose entries whoever next holds the lock merges
// (champions/). The caller is shown the merged view and never waits.

// A DOS name's host path, links followed; the name itself when it has no
// folder ("" for none).
static std::string hostpath(const char *dosname)
{
    if (!dosname[0])
        return "";
    char out[1024];
    if (dos_truename(dosname, out, sizeof out) != 0)
        return dosname;
    return out;
}

// The visit's store, its names looked up once (again only when the current
// folder or the configured names change).
static champions::Store &store()
{
    static champions::Store s;
    static std::string key;
    char cwd[1024] = "";
    dos_getcwd(cwd, sizeof cwd);
    std::string now = std::string(cwd) + '\n' + hiscnm + '\n' + bullbbsn + '\n' + bullscrn;
    if (now != key) {
        champions::set_teller(tellsysop);
        key = now;
        s = champions::Store(
            champions::Places{hostpath(hiscnm), hostpath(bullbbsn), hostpath(bullscrn)});
    }
    return s;
}

void loadhisc()
{
    store().mend(); // what others left, merged if the lock is free now
    store().view(hisc);
    std::memset(hiscmine, 0, sizeof hiscmine);
}

void mendhisc() { store().mend(); }

// This visit's entries ranked since the last call, handed to the store:
// into the table or the journal, or kept in its memory (and told).
static void journalmine()
{
    for (int i = 0; i < nhisc; i++) {
        if (hiscmine[i] && hisc[i].score != 0)
            store().add(hisc[i]);
        hiscmine[i] = 0;
    }
}

void retryhisc()
{
    if (store().pending())
        store().save(std::chrono::milliseconds(0), false);
}

int savehisc()
{
    journalmine();
    // Never past the hang-up limit: a BBS kills a door soon after the line is gone.
    unsigned wait = hisclockwait;
    if (carrier_lost && wait > 1000)
        wait = 1000;
    return store().save(std::chrono::milliseconds(wait), true) == champions::Outcome::saved ? 0
                                                                                            : -1;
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
    champions::copy_text(e.name, sizeof e.name, fullname);
    dosdate_t d;
    dos_getdate(&d);
    char date[24];
    std::snprintf(date, sizeof date, "%02i/%02i/%4i", static_cast<int>(d.month),
                  static_cast<int>(d.day), static_cast<int>(d.year));
    champions::copy_text(e.date, sizeof e.date, date);
    if (champions::rank_entry(hisc, hiscmine, &e) < 0)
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
    bool entered = false;
    for (int i = 0; i < nhisc; i++)
        entered |= hiscmine[i] && hisc[i].score != 0;
    journalmine(); // in the table or the journal before anything else
    if (!entered)
        store().mend(); // no entry: the bulletins still follow the table
    store().view(hisc); // the merged view: what every node will see
    if (!DUMP_USER) {
        // Home first: the art relies on the clear to home the cursor, which
        // not every terminal does.
        s_putstd("\x1b[H");
        s_putstd(champions::screen_art());
        champions::screen_entries(hisc, toscreen, nullptr);
    }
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
