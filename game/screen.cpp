// The play screen: frame, labels, legend, rubble, the falling piece, the
// values, the statistics and the next-piece preview.
#include <cstdio>
#include <cstring>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

// tempbuf holds `count` copies of c.
static const char *run(char c, int count)
{
    // Leaves room for the NUL inside tempbuf. The result lives in that shared buffer, so it must
    // be sent before anything else is formatted there.
    if (count > TEMPBUF_SIZE - 1)
        count = TEMPBUF_SIZE - 1;
    std::memset(tempbuf, c, count);
    tempbuf[count] = 0;
    return tempbuf;
}

static void putat(int r, int c, const char *text)
{
    cup(r, c);
    s_putstd(text);
}

static void legend()
{
    static const char keys[3][3][2] = {{"J", "K", "L"}, {"S", "D", "F"}, {"4", "5", "6"}};
    static const char *const words[3] = {"Left", "Rotate", "Right"};
    // A ctrls outside 0..2 falls back to the first key set.
    int set = ctrls >= 0 && ctrls <= 2 ? ctrls : 0;
    for (int i = 0; i < 3; i++) {
        forecolor(chigh);
        putat(5 + i, 67, keys[set][i]);
        forecolor(cnorm);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "%8s", words[i]);
        s_putstd(tempbuf);
    }
    forecolor(chigh);
    putat(8, 67, "Sp/0");
    forecolor(cnorm);
    s_putstd(" Drop");
    forecolor(chigh);
    putat(9, 67, "R");
    forecolor(cnorm);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%8s", " Refresh");
    s_putstd(tempbuf);
    forecolor(chigh);
    putat(10, 66, "<Esc>");
    forecolor(cnorm);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%5s", "Quit");
    s_putstd(tempbuf);
}

static void statspanel()
{
    forecolor(4);
    boxa(3, 55, 13, 78);
    forecolor(11);
    for (int i = 0; i < nblocks; i++)
        putat(4 + i, 57, titletab[i]);
    cup(11, 56);
    s_putstd(run('\xC4', 20));
    putat(12, 57, "Sum");
    forecolor(6);
    linecol(65, 4, 10);
    forecolor(12);
    putat(4, 67, " Controls");
    legend();
}

void drawscreen()
{
    resetclrs();
    clrscna();
    clr_screen();

    forecolor(1);
    boxa(3, 5, 7, 24);
    forecolor(14);
    putat(4, 7, "Score:");
    putat(5, 7, "Level:");
    putat(6, 8, "Rows:");

    if (shnext) {
        forecolor(2);
        boxa(10, 5, 17, 20);
        linerow(14, 7, 18);
        forecolor(13);
        cup(15, 7);
        std::snprintf(tempbuf, TEMPBUF_SIZE, "Stakora %3.2f", 0.4);
        s_putstd(tempbuf);
        forecolor(clow);
    }
    if (shstats)
        statspanel();

    forecolor(6);
    boxa(rowmin, colmin - 1, rowmax + 1, colmax);
    // Row 1 is a field row, so the box's top edge is blanked over and the field stays open above.
    cup(rowmin, colmin - 1);
    s_putstd(run(' ', 28));
}

// The falling piece, the preview and the values are not repainted here. Rubble that fillfield drew
// in mixed characters comes back in ch, since field holds colours only.
void refresh()
{
    drawscreen();
    char two[3] = {ch, ch, 0};
    for (int r = blkrows; r >= 1; r--)
        for (int c = blkcols - 1; c >= 0; c--) {
            forecolor(field[r][c]);
            cup(r, colmin + 2 * c);
            s_putstd(field[r][c] ? two : "  ");
        }
}

void fillfield()
{
    // With hgt 3 this runs over rows 22, 21 and 20; with 0 it places nothing.
    for (int r = blkrows; r >= xblkrows - hgt; r--) {
        // Column, colour and character come from rnd in this order; another order or an extra call
        // changes everything drawn from it later.
        int x = rnd() % blkcols;
        int color = blkclr[rnd() % nblkclrs];
        field[r][x] = color;
        forecolor(color);
        cup(r, colmin + 2 * x);
        char c = chartab[rnd() % nchars];
        char two[3] = {c, c, 0};
        s_putstd(two);
    }
}

// Each row of a piece is one run of adjacent cells: one cursor move and one
// string per row. Rows above 0 are not sent.
void drawblk(char c)
{
    // A 5 by 5 window with the pivot at its centre; the piece's offsets must stay within -2..2.
    int mask[5][5] = {};
    mask[2][2] = 1;
    for (int i = 0; i < blksiz; i++)
        mask[2 + xblktab[blk][orient][i][0]][2 + xblktab[blk][orient][i][1]] = 1;
    forecolor(curr_color);
    for (int i = 0; i < 5; i++) {
        // row is promoted to int, so row 1 with i = 0 gives -1 and is skipped instead of wrapping.
        int y = row - 2 + i;
        if (y < 0 || y > xblkrows - 1)
            continue;
        // k counts the cells and j keeps the first one's mask column. With cells at 1, 2 and 3 and
        // col 5, output starts at column 29 + 2 * (5 - 2 + 1) = 37 and is six characters long.
        int k = 0, j = -1;
        for (int x = 0; x < 5; x++)
            if (mask[i][x]) {
                k++;
                if (j < 0)
                    j = x;
            }
        if (k == 0)
            continue;
        cup(y, colmin + 2 * (col - 2 + j));
        s_putstd(run(c, 2 * k));
    }
}

void dispinfo()
{
    forecolor(chigh);
    cup(4, 14);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%-8ld", static_cast<long>(score));
    s_putstd(tempbuf);
    forecolor(chigh);
    cup(5, 14);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%i ", static_cast<int>(lvl));
    s_putstd(tempbuf);
    cup(6, 14);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%i", static_cast<int>(rclr));
    s_putstd(tempbuf);
}

// Not a plain repaint: each call adds one to the counts, so it must run once per piece. shstats is
// not tested here.
void dispstats(int b)
{
    blkstats[b]++;
    blks++;
    forecolor(chigh);
    cup(b + 4, 60);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%4i", static_cast<int>(blkstats[b]));
    s_putstd(tempbuf);
    cup(12, 60);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "%4i", static_cast<int>(blks));
    s_putstd(tempbuf);
}

// A blank c erases the preview. Erase before nextblk changes, because the cells are found from its
// current value.
void dispnext(char c)
{
    char two[3] = {c, c, 0};
    forecolor(cnorm);
    cup(12, 12);
    s_putstd(two);
    for (int i = 0; i < blksiz; i++) {
        int r = xblktab[nextblk][0][i][0], cc = xblktab[nextblk][0][i][1];
        cup(12 + r, 12 + 2 * cc);
        s_putstd(two);
    }
}
