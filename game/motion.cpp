// Making, testing, moving, turning, dropping and planting the falling piece.
#include "game/stkr.h"

uint32_t score;
uint16_t rclr;
unsigned char lvl, hgt;
int bns;
int dropped;

// One score item, computed as a 16-bit signed value.
static void additem(int points)
{
    score += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(points)));
}

void mkblk()
{
    blk = nextblk;
    orient = 0;
    row = mkrow;
    col = mkcol;
    curr_color = blkclr[rnd() % nblkclrs];
    ch = chartab[rnd() % nchars];
    nextblk = static_cast<unsigned char>(rnd() % nblocks);
}

// ORs the cells the piece would cover m rows down. The pivot's target is
// always tested; the other cells only in rows 1 to 23.
int check(int m)
{
    int y = row + m;
    int f = field[y][col];
    for (int i = 0; i < blksiz; i++) {
        int r = xblktab[blk][orient][i][0], c = xblktab[blk][orient][i][1];
        if (y + r >= 1 && y + r <= xblkrows)
            f |= field[y + r][col + c];
    }
    return f;
}

// A cell by row and column for the sideways and turn tests: above the field
// is empty, below the floor occupied.
static int cellat(int y, int x)
{
    if (y < 0)
        return 0;
    if (y >= fieldrows)
        return 1;
    return field[y][x];
}

void checkmv(int m)
{
    int x = col + m;
    bool ok = x >= 0 && x < blkcols;
    int f = ok ? field[row][x] : 1;
    for (int i = 0; i < blksiz; i++) {
        int r = xblktab[blk][orient][i][0], c = xblktab[blk][orient][i][1];
        ok = ok && x + c >= 0 && x + c < blkcols;
        if (ok)
            f |= cellat(row + r, x + c);
    }
    if (ok && f == 0) {
        drawblk(' ');
        col = static_cast<unsigned char>(x);
        drawblk(ch);
    }
}

void checkrot()
{
    int o = (orient + 1) % 4;
    bool ok = true;
    int f = 0;
    for (int i = 0; i < blksiz; i++) {
        int r = xblktab[blk][o][i][0], c = xblktab[blk][o][i][1];
        ok = ok && col + c >= 0 && col + c < blkcols;
        if (ok)
            f |= cellat(row + r, col + c);
    }
    if (ok && f == 0) {
        drawblk(' ');
        orient = static_cast<unsigned char>(o);
        drawblk(ch);
    }
}

void mvblk(int m)
{
    if (check(m) == 0) {
        drawblk(' ');
        row = static_cast<unsigned char>(row + m);
        drawblk(ch);
    }
}

void dropblk()
{
    additem(lvl * (blkrows - row) + hgt + bns);
    drawblk(' ');
    while (check(mvdown) == 0)
        row = static_cast<unsigned char>(row + 1);
    drawblk(ch);
    dropped = 1;
}

void plantblk()
{
    field[row][col] = curr_color;
    for (int i = 0; i < blksiz; i++) {
        int r = xblktab[blk][orient][i][0], c = xblktab[blk][orient][i][1];
        if (row + r >= 0 && row + r <= xblkrows - 1)
            field[row + r][col + c] = curr_color;
    }
}
