// The champions screen's art and its entries as cursor sequences: shown to
// the caller and written into the ANSI bulletin, byte for byte the same.
#include <cstdio>
#include <cstring>

#include "champions/store.h"

namespace champions {

// The box characters (CP437).
constexpr unsigned char LN_HORIZ = 0xC4, LN_VERT = 0xB3, LN_TOPLEFT = 0xDA, LN_TOPRIGHT = 0xBF,
                        LN_BOTLEFT = 0xC0, LN_BOTRIGHT = 0xD9;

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

const char *screen_art()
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
void screen_entries(const Record *tab, void (*out)(const char *, void *), void *arg)
{
    char piece[64];
    for (int i = 0; i < nhisc; i++) {
        const Record &h = tab[i];
        if (h.score == 0)
            continue;
        int r = i + 7;
        out("\x1b[0;15;44m", arg);
        std::snprintf(piece, sizeof piece, "\x1b[%d;%dH%8ld", r, 14, static_cast<long>(h.score));
        out(piece, arg);
        std::snprintf(piece, sizeof piece, "\x1b[%d;%dH%2i", r, 26, static_cast<int>(h.lvl));
        out(piece, arg);
        std::snprintf(piece, sizeof piece, "\x1b[%d;%dH%5u", r, 32, static_cast<unsigned>(h.rclr));
        out(piece, arg);
        std::snprintf(piece, sizeof piece, "\x1b[%d;%dH%-18s", r, 40, h.name);
        out(piece, arg);
        std::snprintf(piece, sizeof piece, "\x1b[%d;%dH%10s", r, 62, h.date);
        out(piece, arg);
    }
}

} // namespace champions
