// The two score bulletins: a plain-text board and the ANSI champions screen,
// both rewritten after every game, in DOS text mode (LF stored as CR LF).
#include <cstdio>

#include "champions/store.h"

char bullbbsn[80];
char bullscrn[80];

// One line of a bulletin, as the terminal kit formats one.
constexpr int linesize = 132;

static void toansi(const char *text, void *arg) { outtext(static_cast<outfile *>(arg), text); }

static void plainheading(outfile *f)
{
    char line[linesize];
    outtext(f, "\n\n");
    std::snprintf(line, sizeof line, "%46s", "Stakora Score Board\n\n");
    outtext(f, line);
    std::snprintf(line, sizeof line, "%9s%8s%6s%5s%s%19s", "Rank", "Score", "Level", "Rows",
                  " Named Addicts", "Date Played\n");
    outtext(f, line);
    char rule[80];
    for (int i = 0; i < 79; i++)
        rule[i] = '=';
    rule[79] = 0;
    outtext(f, rule);
}

static void plainentry(outfile *f, const hiscrec *tab, int i)
{
    const hiscrec &h = tab[i];
    char line[linesize];
    std::snprintf(line, sizeof line, "\n       %2i%8ld  %2i  %4i  %-18s  %10s", i + 1,
                  static_cast<long>(h.score), static_cast<int>(h.lvl), static_cast<int>(h.rclr),
                  h.name, h.date);
    outtext(f, line);
}

// Tells the sysop that a bulletin stays as it was.
static void notwritten(const outfile *f, const char *name)
{
    char text[700];
    std::snprintf(text, sizeof text, "Score bulletin %s not written: %s; it keeps what it held.",
                  f->target[0] ? f->target : name, f->why[0] ? f->why : "write failed");
    champtell(text);
}

// A bulletin's file: closed, and any failure told. 0, or -1.
static int finish(outfile *f, const char *name, bool opened)
{
    if (opened && outclose(f) == 0)
        return 0;
    if (name[0])
        notwritten(f, name);
    return name[0] ? -1 : 0; // no name configured: nothing to write
}

int writebulls(const hiscrec *tab)
{
    static outfile plain, ansi;
    bool haveplain = outopen(&plain, bullbbsn) == 0;
    bool haveansi = outopen(&ansi, bullscrn) == 0;
    if (haveansi)
        outtext(&ansi, champart());
    if (!haveplain) {
        int rc = finish(&ansi, bullscrn, haveansi);
        return finish(&plain, bullbbsn, false) | rc;
    }
    plainheading(&plain);
    for (int i = 0; i < nhisc; i++)
        if (tab[i].score != 0)
            plainentry(&plain, tab, i);
    if (haveansi)
        champentries(tab, toansi, &ansi);
    outtext(&plain, "\n\n");
    if (haveansi) {
        char line[linesize];
        std::snprintf(line, sizeof line, "\x1b[%d;%dH", 24, 1);
        outtext(&ansi, line);
    }
    int rc = finish(&ansi, bullscrn, haveansi);
    return finish(&plain, bullbbsn, true) | rc;
}
