// The piece set, the palettes and the random source.
#include "game/stkr.h"

const int blktab[nblocks][blksiz][2] = {
    {{0, -2}, {0, -1}, {0, 1}},  // Bar: four in a row, pivot third from the left
    {{0, -1}, {1, -1}, {1, 0}},  // Box: pivot top right
    {{0, -1}, {0, 1}, {1, 0}},   // Tee
    {{0, 1}, {0, -1}, {1, 0}},   // Zig: the Tee's cells in another order
    {{0, -1}, {1, 0}, {1, 1}},   // Zag
    {{0, -1}, {0, 1}, {-1, -1}}, // Ell: one above the left end
    {{0, -1}, {0, 1}, {-1, 1}},  // Lel: one above the right end
};

const char titletab[nblocks][4] = {"Bar", "Box", "Tee", "Zig", "Zag", "Ell", "Lel"};

int xblktab[nblocks][4][blksiz][2];

const unsigned char blkclrtab[nblkclrs] = {9, 10, 12, 13, 14, 15};
const unsigned char msgclrtab[3] = {7, 7, 15};
unsigned char blkclr[nblkclrs];
const char chartab[nchars] = {'\xB0', '\xB1', '\xB2', '\xDB'};
unsigned char clow, cnorm, chigh;

int field[fieldrows][blkcols];
unsigned char blk, orient, row, col, curr_color, nextblk;
char ch;
unsigned blkstats[nblocks];
unsigned blks;

uint32_t rndstate = 1;

// Each orientation is a quarter turn clockwise of the one before.
void mkxblktab()
{
    for (int b = 0; b < nblocks; b++)
        for (int i = 0; i < blksiz; i++) {
            int r = blktab[b][i][0], c = blktab[b][i][1];
            const int turned[4][2] = {{r, c}, {c, -r}, {-r, -c}, {-c, r}};
            for (int o = 0; o < 4; o++) {
                xblktab[b][o][i][0] = turned[o][0];
                xblktab[b][o][i][1] = turned[o][1];
            }
        }
}

void setclrs()
{
    for (int i = 0; i < nblkclrs; i++)
        blkclr[i] = blkclrtab[i];
    clow = msgclrtab[0];
    cnorm = msgclrtab[1];
    chigh = msgclrtab[2];
}

int rnd()
{
    rndstate = rndstate * 22695477u + 1u;
    return static_cast<int>((rndstate >> 16) & 0x7FFF);
}
