// The champions: fifteen best games in hiscore.dat, the champions screen
// and "Try Again", and the save at the end of the visit.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

hiscrec hisc[nhisc];
int hiscmine[nhisc];
const char hiscnm[12] = "hiscore.dat";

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

// Reads up to a whole table from fd into tab; returns the whole records.
static int readhisc(int fd, hiscrec *tab)
{
    unsigned char buf[nhisc * hiscrec_size];
    int n = 0;
    while (n < static_cast<int>(sizeof buf)) {
        ssize_t r = read(fd, buf + n, sizeof buf - n);
        if (r <= 0)
            break;
        n += static_cast<int>(r);
    }
    return parsehisc(buf, n, tab);
}

void loadhisc()
{
    char path[512];
    int fd = -1;
    if (hostpath(hiscnm, path, sizeof path) == 0)
        fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        parsehisc(nullptr, 0, hisc);
        return;
    }
    readhisc(fd, hisc);
    close(fd);
}

// Opens and locks the file that `path` names now, creating it when `create`
// is set. After a wait for the lock the name may already belong to a newer
// file (another node renamed its table into place): then the newer one is
// locked instead. -1 when the file cannot be opened; a lock that cannot be
// had in time is done without.
static int lockhisc(const char *path, int create)
{
    for (int attempt = 0; attempt < 20; attempt++) {
        int fd = create ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666) : -1;
        if (fd < 0)
            fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        int waited = 0;
        while (flock(fd, LOCK_EX | LOCK_NB) != 0 && waited < 5000) {
            delay(10);
            waited += 10;
        }
        struct stat held, named;
        if (fstat(fd, &held) != 0 || stat(path, &named) != 0 ||
            (held.st_ino == named.st_ino && held.st_dev == named.st_dev))
            return fd;
        close(fd);
    }
    return -1;
}

// The table as the locked file holds it now, with this visit's entries
// entered into it by the ranking rule.
static void mergehisc(int fd, hiscrec *now)
{
    std::memset(now, 0, sizeof(hiscrec) * nhisc);
    readhisc(fd, now);
    for (int i = 0; i < nhisc; i++)
        if (hiscmine[i] && hisc[i].score != 0)
            rankentry(now, nullptr, &hisc[i]);
}

int savehisc()
{
    char path[512];
    if (hostpath(hiscnm, path, sizeof path) != 0)
        return -1;
    int fd = lockhisc(path, 1);
    if (fd < 0)
        return -1;
    hiscrec now[nhisc];
    mergehisc(fd, now);

    outfile f;
    int rc = -1;
    if (outopenhost(&f, path) == 0) {
        int n = hisccount(now);
        for (int i = 0; i < n; i++) {
            unsigned char rec[hiscrec_size];
            putrec(&now[i], rec);
            outwrite(&f, rec, hiscrec_size);
        }
        rc = outclose(&f);
    }
    close(fd);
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
    static const char *const heads[6] = {"Rank", "Score", "Level", "Rows", "Players",
                                         "Date Played"};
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
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%5u", r, 32, static_cast<unsigned>(h.rclr));
        out(tempbuf, arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%-18s", r, 40, h.name);
        out(tempbuf, arg);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "\x1b[%d;%dH%10s", r, 62, h.date);
        out(tempbuf, arg);
    }
}

// ---- After a game ------------------------------------------------------------

static void toscreen(const char *text, void *) { s_putstd(text); }

// The bulletins are for every caller of the board, so they show the table
// that will be saved: hiscore.dat as other nodes have left it, with this
// visit's entries entered. They are written under the file's lock, so that
// two nodes' bulletins cannot cross. Without a readable file, this visit's
// table.
static void postbulls()
{
    char path[512];
    int fd = hostpath(hiscnm, path, sizeof path) == 0 ? lockhisc(path, 0) : -1;
    if (fd < 0) {
        writebulls(hisc);
        return;
    }
    hiscrec now[nhisc];
    mergehisc(fd, now);
    writebulls(now);
    close(fd);
}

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

void cleanup()
{
    if (played) {
        played = 0;
        enterscore();
    }
    if (!DUMP_USER) {
        // Home first: the art relies on the clear to home the cursor, which
        // not every terminal does.
        s_putstd("\x1b[H");
        s_putstd(champart());
        champentries(hisc, toscreen, nullptr);
    }
    postbulls();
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
