// ANSI terminal kit.
#include "ankit/ankit.h"

#include <cstdio>

#include "door/link/door.h"

// Shared by the numbered sequences: cursor moves and colours overwrite it, so text a caller builds
// here must be written before calling them.
char tempbuf[TEMPBUF_SIZE];

// The second half repeats the first because brightness is sent as a separate attribute.
const int dos2ansiclr[16] = {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7};

static void put_line_char(unsigned char c)
{
    // A local string leaves tempbuf untouched.
    char s[2] = {static_cast<char>(c), 0};
    s_putstd(s);
}

static void csi(int n, char final)
{
    std::snprintf(tempbuf, sizeof tempbuf, "\x1b[%d%c", n, final);
    s_putstd(tempbuf);
}

void clrscna() { s_putstd("\x1b[2J"); }

void cup(int row, int col)
{
    std::snprintf(tempbuf, sizeof tempbuf, "\x1b[%d;%dH", row, col);
    s_putstd(tempbuf);
}

void cuu(int rows) { csi(rows, 'A'); }
void cud(int rows) { csi(rows, 'B'); }
void cuf(int cols) { csi(cols, 'C'); }
void cub(int cols) { csi(cols, 'D'); }

void resetclrs() { s_putstd("\x1b[0m"); }

void forecolor(int doscolor)
{
    int blink = doscolor & 128;
    doscolor &= 127;
    int ansiclr = dos2ansiclr[doscolor & 15];
    int bright = (doscolor & 8) ? 1 : 2;
    // The leading 0 clears earlier attributes, background included, so backcolor has to follow
    // forecolor. For example, 140 is blink plus 12, giving "0;5;1;31".
    if (blink)
        std::snprintf(tempbuf, sizeof tempbuf, "\x1b[0;5;%d;%dm", bright, 30 + ansiclr);
    else
        std::snprintf(tempbuf, sizeof tempbuf, "\x1b[0;%d;%dm", bright, 30 + ansiclr);
    s_putstd(tempbuf);
}

void backcolor(int doscolor) { csi(40 + dos2ansiclr[doscolor & 15], 'm'); }

void boxa(int row1, int col1, int row2, int col2)
{
    cup(row1, col1);
    put_line_char(LN_TOPLEFT);
    linerow(row1, col1 + 1, col2 - 1);
    cup(row1, col2);
    put_line_char(LN_TOPRIGHT);
    linecol(col2, row1 + 1, row2 - 1);
    cup(row2, col2);
    put_line_char(LN_BOTRIGHT);
    // Reversed columns select linerow's leftward branch.
    linerow(row2, col2 - 1, col1 + 1);
    cup(row2, col1);
    put_line_char(LN_BOTLEFT);
    linecol(col1, row2 - 1, row1 + 1);
}

void linerow(int row, int col1, int col2)
{
    if (col1 < col2) {
        cup(row, col1);
        for (int c = col1; c <= col2; c++)
            put_line_char(LN_HORIZ);
        return;
    }
    // Printing advances the cursor to the right, so each leftward step needs its own move. Equal
    // columns also land here and draw one cell.
    for (int c = col1; c >= col2; c--) {
        cup(row, c);
        put_line_char(LN_HORIZ);
    }
}

void linecol(int col, int row1, int row2)
{
    int step = row1 < row2 ? 1 : -1;
    // The end test follows the drawing, so both end rows are drawn and equal rows give one cell.
    for (int r = row1;; r += step) {
        cup(r, col);
        put_line_char(LN_VERT);
        if (r == row2)
            break;
    }
}
