// The champions: fifteen best games in hiscore.dat, the champions screen
// and "Try Again", and the saves when a game ends and when the visit ends.
#include <cstdio>
#include <cstring>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

hiscrec hisc[nhisc];
int hiscmine[nhisc];
const char hiscnm[12] = "hiscore.dat";
unsigned hisclockwait = 1000;

// ---- Records -------------------------------------------------------------------

void blankctl(char *s, int n)
{
    for (int i = 0; i < n && s[i]; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            s[i] = ' ';
    }
}

void getrec(const unsigned char *p, hiscrec *h)
{
    h->score = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    h->rclr = static_cast<uint16_t>(p[4] | p[5] << 8);
    h->lvl = p[6];
    h->hgt = p[7];
    std::memcpy(h->name, p + 8, sizeof h->name);
    h->name[sizeof h->name - 1] = 0;
    std::memcpy(h->date, p + 28, sizeof h->date);
    h->date[sizeof h->date - 1] = 0;
    h->fill = p[39];
    blankctl(h->name, sizeof h->name);
    blankctl(h->date, sizeof h->date);
}

void putrec(const hiscrec *h, unsigned char *p)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(h->score >> (8 * i));
    p[4] = static_cast<unsigned char>(h->rclr);
    p[5] = static_cast<unsigned char>(h->rclr >> 8);
    p[6] = h->lvl;
    p[7] = h->hgt;
    std::memcpy(p + 8, h->name, sizeof h->name);
    std::memcpy(p + 28, h->date, sizeof h->date);
    p[39] = h->fill;
}

int parsehisc(const unsigned char *buf, int n, hiscrec *tab)
{
    // Bytes not in the file keep what the table held, as a read into it would.
    unsigned char image[nhisc * hiscrec_size];
    for (int i = 0; i < nhisc; i++)
        putrec(&tab[i], image + i * hiscrec_size);
    if (n > nhisc * hiscrec_size)
        n = nhisc * hiscrec_size;
    if (n > 0)
        std::memcpy(image, buf, n);
    int k = n > 0 ? n / hiscrec_size : 0;
    for (int i = 0; i < nhisc; i++) {
        getrec(image + i * hiscrec_size, &tab[i]);
        if (i >= k)
            tab[i].score = 0;
    }
    return k;
}

int hisccount(const hiscrec *tab)
{
    int n = 0;
    while (n < nhisc && tab[n].score != 0)
        n++;
    return n == nhisc ? nhisc : n + 1;
}

// Copies at most size - 1 characters of src and zero-fills the rest.
static void copytext(char *dst, int size, const char *src)
{
    int n = 0;
    while (n < size - 1 && src[n])
        n++;
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

int rankentry(hiscrec *tab, int *marks, const hiscrec *e)
{
    int i = 0;
    while (i < nhisc && tab[i].score >= e->score)
        i++;
    if (i == nhisc)
        return -1;
    for (int j = nhisc - 1; j > i; j--) {
        tab[j] = tab[j - 1];
        if (marks)
            marks[j] = marks[j - 1];
    }
    tab[i].score = e->score;
    tab[i].lvl = e->lvl;
    tab[i].rclr = e->rclr;
    copytext(tab[i].name, sizeof tab[i].name, e->name);
    blankctl(tab[i].name, sizeof tab[i].name);
    copytext(tab[i].date, sizeof tab[i].date, e->date);
    if (marks)
        marks[i] = 1;
    return i;
}

// ---- The file ------------------------------------------------------------------
// A game's entry goes into the journal the moment the game ends; whoever
// next holds hiscore.dat's lock merges it (hiscfile.cpp). The caller is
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

// Box rows: a cursor move to column 6, then 69 cells on blue, then black.
static char *artline(char *p, unsigned char left, unsigned char mid, unsigned char right,
                     const char *colour)
{
    p += std::sprintf(p, "\x1b[5C%s%c", colour, left);
    std::memset(p, mid, 67);
    p += 67;
    return p + std::sprintf(p, "%c\x1b[40m", right);
}

// A row of cells: separators yellow; `words` (at their columns) in the
// colour `wordclr` switches to, or in yellow when it is null.
static char *cellline(char *p, const int *cols, const char *const *words, int nwords,
                      const char *wordclr)
{
    static const int seps[7] = {6, 13, 23, 31, 38, 59, 74};
    p += std::sprintf(p, "\x1b[5C\x1b[44m");
    bool yellow = true;
    int w = 0, s = 0;
    for (int c = 6; c <= 74;) {
        if (s < 7 && c == seps[s]) {
            if (!yellow)
                p += std::sprintf(p, "\x1b[33m");
            yellow = true;
            *p++ = static_cast<char>(LN_VERT);
            s++;
            c++;
        } else if (w < nwords && c == cols[w]) {
            if (wordclr)
                p += std::sprintf(p, "%s", wordclr);
            yellow = wordclr == nullptr;
            int n = static_cast<int>(std::strlen(words[w]));
            std::memcpy(p, words[w], n);
            p += n;
            c += n;
            w++;
        } else {
            *p++ = ' ';
            c++;
        }
    }
    return p + std::sprintf(p, "\x1b[40m");
}

const char *champart()
{
    static char art[1800];
    if (art[0])
        return art;
    char *p = art;
    p += std::sprintf(p, "\x1b[40m\x1b[2J\r\n\x1b[30C\x1b[1;32mStakora Champions\r\n\r\n");
    p = artline(p, LN_TOPLEFT, LN_HORIZ, LN_TOPRIGHT, "\x1b[33;44m");
    p += std::sprintf(p, "\r\n");
    static const int headcols[6] = {8, 16, 25, 33, 40, 61};
    static const char *const heads[6] = {"Rank", "Score",   "Level",
                                         "Rows", "Players", "Date Played"};
    p = cellline(p, headcols, heads, 6, "\x1b[1;32m");
    p += std::sprintf(p, "\r\n");
    p = artline(p, LN_VERT, LN_HORIZ, LN_VERT, "\x1b[44m");
    for (int i = 1; i <= nhisc; i++) {
        char num[3];
        std::snprintf(num, sizeof num, "%2d", i);
        const int numcol[1] = {9};
        const char *const nums[1] = {num};
        p += std::sprintf(p, "\r\n");
        p = cellline(p, numcol, nums, 1, nullptr);
    }
    p += std::sprintf(p, "\r\n");
    p = artline(p, LN_BOTLEFT, LN_HORIZ, LN_BOTRIGHT, "\x1b[44m");
    *p = 0;
    return art;
}

// The entries as the champions screen and the ANSI bulletin add them to the
// art: the five values of each entry in use, placed by cursor sequences.
// Calls out(text) for each piece.
void champentries(const hiscrec *tab, void (*out)(const char *, void *), void *arg)
{
    for (int i = 0; i < nhisc; i++) {
        const hiscrec &h = tab[i];
        if (h.score == 0)
            continue;
        int r = i + 7;
        out("\x1b[0;15;44m", arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%8ld", r, 14, static_cast<long>(h.score));
        out(tempbuf, arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%2i", r, 26, static_cast<int>(h.lvl));
        out(tempbuf, arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%5u", r, 32,
                      static_cast<unsigned>(h.rclr));
        out(tempbuf, arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%-18s", r, 40, h.name);
        out(tempbuf, arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%10s", r, 62, h.date);
        out(tempbuf, arg);
    }
}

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
