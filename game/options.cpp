// The options screen: level, height, panels and key legend before each game.
#include <cstdio>
#include <cstring>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

// Each row holds the screen row, the column of the > marker, the highest value and the starting
// value. The value itself is drawn from the column after the marker.
const choicerec initchoice[nchoices] = {
    {12, 41, 10, 5}, // Initial Level
    {13, 41, 10, 0}, // Initial Height
    {14, 41, 1, 1},  // Show Stats
    {15, 41, 1, 1},  // Show Next
    {17, 35, 2, 0},  // Controls
};
// The working copy of the table; it keeps the caller's choices from one game to the next.
choicerec choice[nchoices];
// Counted in ints, not rows: five rows of four.
const int choice_entries = 20;
int opt;
int first_init;
int shstats, shnext, ctrls;

// ---- The art -----------------------------------------------------------------------

// One piece of the art: text at a row and column in an ANSI colour.
struct artpiece {
    // Both count from 1, as ANSI cursor positions do.
    int row, col;
    const char *sgr;
    const char *text;
};

// Each code gives brightness as well as colours, since optionsart sends one only when it changes:
// the leading 0 clears the bold that a bright piece before it left on.
#define YELLOW "1;33;40"
#define LGREEN "1;32;40"
#define GREEN "0;32;40"
#define LRED "1;31;40"
#define LBLUE "1;34;40"
#define LMAGENTA "1;35;40"
#define CYAN "0;36;40"
#define BROWN "0;33;40"
#define ONWHITE "0;47"
#define BLUEWHITE "0;34;47"
#define MAGGREEN "0;35;42"

// The name in box-drawing letters. Legend: r top-left, 7 top-right, L
// bottom-left, J bottom-right, - horizontal, | vertical, T down tee,
// ^ up tee, + right tee.
static const char *const bigname[4] = {
    "r-- -T- r-7 T T r-7 r-7 r-7",
    "L-7  |  +-7 +-J | | +TJ +-7",
    "  |  |  | | +-7 | | |L7 | |",
    "--J  ^  ^ ^ ^ ^ L-J ^ ^ ^ ^",
};
// Each row is 27 characters plus its NUL.
static char bigrows[4][32];

static const char *glyphs(int r)
{
    const char *s = bigname[r];
    char *d = bigrows[r];
    for (; *s; s++, d++)
        switch (*s) {
        case 'r': *d = '\xDA'; break;
        case '7': *d = '\xBF'; break;
        case 'L': *d = '\xC0'; break;
        case 'J': *d = '\xD9'; break;
        case '-': *d = '\xC4'; break;
        case '|': *d = '\xB3'; break;
        case 'T': *d = '\xC2'; break;
        case '^': *d = '\xC1'; break;
        case '+': *d = '\xC3'; break;
        // Blanks pass through, so each character of bigname yields one and the letters stay in
        // column.
        default: *d = *s; break;
        }
    *d = 0;
    return bigrows[r];
}

// Each credit is 18 characters wide, filling columns 1 to 18 and ending flush with the nine-blank
// bars that start at column 10.
static const char *const credits[5] = {
    " Falling blocks   ", " for BBS callers, ", " made with care by",
    " the Stakora crew ", " Have a good game ",
};

#define NINE "         "
#define BLOCK4 "\xDB\xDB\xDB\xDB"
#define BLOCK8 BLOCK4 BLOCK4
#define BLOCK12 BLOCK8 BLOCK4
// 26 lines and two corners make 28 characters, columns 23 to 50, where the side bars stand.
#define FRAME26                                                                                    \
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"                                         \
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"

const char *optionsart()
{
    // Built on the first call and returned as it is afterwards. The first byte is an ESC once
    // built, so art[0] tells the two apart. The whole sequence with its NUL must fit here.
    static char art[2200];
    if (art[0])
        return art;
    // The pieces below point into bigrows, so the rows must be filled before the loop reads them.
    for (int r = 0; r < 4; r++)
        glyphs(r);
    // The order matters: rows must not decrease, and within a row columns must go left to right
    // without overlap, because the loop below only moves forward. The values drawn here, such as
    // the 5 at row 12, are the starting ones; drawoptions writes the current ones over them.
    const artpiece pieces[] = {
        {1, 23, YELLOW, bigrows[0]},
        {2, 23, YELLOW, bigrows[1]},
        {3, 23, LGREEN, bigrows[2]},
        {4, 23, LGREEN, bigrows[3]},
        {5, 26, LGREEN, "stack the blocks, clear the rows"},
        {6, 10, ONWHITE, NINE},
        {7, 10, ONWHITE, NINE},
        {7, 58, LRED, BLOCK4},
        {8, 10, ONWHITE, NINE},
        {8, 22, LBLUE, "VERSION"},
        {8, 37, LBLUE, "COMPILED"},
        {8, 58, LRED, BLOCK4},
        {9, 10, ONWHITE, NINE},
        {9, 58, LRED, BLOCK12},
        {10, 10, ONWHITE, NINE},
        {10, 58, LRED, BLOCK12},
        {11, 10, ONWHITE, NINE},
        {11, 23, MAGGREEN, "\xDA" FRAME26 "\xBF"},
        {12, 10, ONWHITE, NINE},
        {12, 23, MAGGREEN, "\xB3"},
        {12, 25, LGREEN, "Initial Level:"},
        {12, 44, LRED, "5"},
        {12, 50, MAGGREEN, "\xB3"},
        {13, 1, BLUEWHITE, credits[0]},
        {13, 23, MAGGREEN, "\xB3"},
        {13, 25, LGREEN, "Initial Height:"},
        {13, 44, LRED, "0"},
        {13, 50, MAGGREEN, "\xB3"},
        {14, 1, BLUEWHITE, credits[1]},
        {14, 23, MAGGREEN, "\xB3"},
        {14, 25, YELLOW, "Show Stats:"},
        {14, 42, LRED, "Yes"},
        {14, 50, MAGGREEN, "\xB3"},
        {15, 1, BLUEWHITE, credits[2]},
        {15, 23, MAGGREEN, "\xB3"},
        {15, 25, YELLOW, "Show Next :"},
        {15, 42, LRED, "Yes"},
        {15, 50, MAGGREEN, "\xB3"},
        {16, 1, BLUEWHITE, credits[3]},
        {16, 23, MAGGREEN, "\xB3"},
        {16, 35, GREEN, "Left Rot Right"},
        {16, 50, MAGGREEN, "\xB3"},
        {17, 1, BLUEWHITE, credits[4]},
        {17, 23, MAGGREEN, "\xB3"},
        {17, 25, LGREEN, "Controls:"},
        {17, 37, LRED, "J   K   L"},
        {17, 50, MAGGREEN, "\xB3"},
        {17, 59, BROWN, BLOCK4},
        {18, 23, MAGGREEN, "\xB3"},
        {18, 50, MAGGREEN, "\xB3"},
        {18, 59, BROWN, BLOCK4},
        {19, 23, MAGGREEN, "\xC0" FRAME26 "\xD9"},
        {19, 55, BROWN, BLOCK8},
        {20, 22, LMAGENTA, "Tab - "},
        {20, 28, CYAN, "Select"},
        {20, 38, LMAGENTA, "Enter - "},
        {20, 46, CYAN, "Accept"},
        {20, 55, BROWN, BLOCK8},
        {21, 21, LMAGENTA, "Space - "},
        {21, 29, CYAN, "Next Choice"},
        {21, 43, LMAGENTA, "Esc - "},
        {21, 49, CYAN, "Quit"},
        {21, 59, BROWN, BLOCK4},
        {22, 59, BROWN, BLOCK4},
    };
    // From the home position, only CR LF and cursor-forward moves.
    char *p = art;
    // r and c track where the terminal's cursor stands after what has been written so far.
    int r = 1, c = 1;
    const char *sgr = "";
    for (const artpiece &a : pieces) {
        for (; r < a.row; r++) {
            p += std::sprintf(p, "\r\n");
            c = 1;
        }
        // In row 8 the white bar ends at column 18, so c is 19 and VERSION at column 22 needs a
        // move of 3.
        if (a.col > c)
            p += std::sprintf(p, "\x1b[%dC", a.col - c);
        if (std::strcmp(sgr, a.sgr) != 0)
            p += std::sprintf(p, "\x1b[%sm", a.sgr);
        sgr = a.sgr;
        p += std::sprintf(p, "%s", a.text);
        // One byte is one column here, so text with escape codes or multibyte characters would put
        // c out of step.
        c = a.col + static_cast<int>(std::strlen(a.text));
    }
    *p = 0;
    return art;
}

// ---- The screen ----------------------------------------------------------------------

// A number as "%3d" writes it, for the 0 to 999 the choices hold, without
// the formatter (it runs on every key of the screen).
static void right_aligned3(char *out, int v)
{
    if (v < 0 || v > 999) {
        std::snprintf(out, TEMPBUF_SIZE, "%3d", v);
        return;
    }
    // The width stays three so that a shorter value wipes a longer one: 10 gives a blank, 1, 0,
    // and the 0 that follows it gives two blanks and 0.
    out[0] = v >= 100 ? static_cast<char>('0' + v / 100) : ' ';
    out[1] = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
    out[2] = static_cast<char>('0' + v % 10);
    out[3] = 0;
}

// The value of choice i as the screen shows it, in tempbuf.
static const char *choicetext(int i)
{
    // The leading blank puts the first key at column 37, under the art's own legend. In play,
    // dokey takes the keys of all three sets.
    static const char *const keysets[3] = {" J   K   L", " S   D   F", " 4   5   6"};
    int v = choice[i].mod;
    if (i <= 1)
        right_aligned3(tempbuf, v);
    else if (i <= 3)
        std::strcpy(tempbuf, v ? "Yes" : "No ");
    else
        std::strcpy(tempbuf, keysets[v >= 0 && v <= 2 ? v : 0]);
    // The text lasts only until the next use of tempbuf, so it must be sent before another value
    // is made.
    return tempbuf;
}

// The sysop's name from the drop file, in tempbuf: control bytes become
// blanks, blanks at either end go. Empty when the drop file has none.
static const char *sysopline()
{
    const char *s = sysop_name;
    while (*s == ' ')
        s++;
    int n = 0;
    // The cast keeps bytes from 0x80 up, such as accented letters, from comparing as negative and
    // turning into blanks where char is signed.
    for (; *s && n < TEMPBUF_SIZE - 1; s++)
        tempbuf[n++] = static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F ? ' ' : *s;
    while (n > 0 && tempbuf[n - 1] == ' ')
        n--;
    tempbuf[n] = 0;
    return tempbuf;
}

void drawoptions()
{
    clr_screen();
    // Home first: the art relies on the clear to home the cursor, which not
    // every terminal does.
    s_putstd("\x1b[H");
    s_putstd(optionsart());
    pos_cursor(8, 31);
    s_putstd(STKR_VERSION);
    pos_cursor(8, 46);
    s_putstd(STKR_DATE);
    forecolor(13);
    pos_cursor(11, 58);
    s_putstd("Brought to you by");
    // sysopline leaves the name in tempbuf, which is sent below; nothing in between may write to
    // that buffer.
    if (*sysopline()) {
        pos_cursor(12, 58);
        s_putstd(tempbuf);
    }
    pos_cursor(13, 66);
    s_putstd("of");
    forecolor(14);
    pos_cursor(14, 58);
    s_putstd(bbsname);
    for (int i = 0; i < nchoices; i++) {
        // Level 5 is sent as two blanks and 5 from column 42, so the digit lands on the art's own
        // at column 44.
        pos_cursor(choice[i].row, choice[i].col + 1);
        color(12);
        s_putstd(choicetext(i));
    }
    // The marker starts on the first choice, which agrees with getoptions setting opt to 0 before
    // drawing.
    pos_cursor(choice[0].row, choice[0].col);
    color(14);
    s_putstd(">");
}

void movcur()
{
    // The cursor goes one column past the marker so that the backspace acts on the marker's
    // column.
    pos_cursor(choice[opt].row, choice[opt].col + 1);
    back_space(1);
    opt = opt == nchoices - 1 ? 0 : opt + 1;
    pos_cursor(choice[opt].row, choice[opt].col);
    color(14);
    s_putc('>');
}

void select_opt()
{
    pos_cursor(choice[opt].row, choice[opt].col + 1);
    color(12);
    choice[opt].mod++;
    // The highest value is itself allowed: level goes from 10 to 0, and a Yes/No choice flips
    // between 1 and 0.
    if (choice[opt].mod > choice[opt].modmax)
        choice[opt].mod = 0;
    s_putstd(choicetext(opt));
}

void getoptions()
{
    opt = 0;
    // The defaults are copied only while first_init is set, so later games open with the last
    // choices.
    if (first_init) {
        std::memcpy(choice, initchoice, choice_entries * sizeof(int));
        first_init = 0;
    }
    drawoptions();
    resetclrs();
    for (;;) {
        int k = wait_keypress();
        // Enter and extended keys both arrive as 13; only a scan code of 0 means Enter.
        if (k == 13 && scan_code != 0)
            continue; // a caller's cursor or function key changes nothing
        if (k == 9) {
            movcur();
            continue;
        }
        if (k == 32) {
            select_opt();
            continue;
        }
        if (k == 27)
            endgame = 1;
        // The OR keeps an Esc already noted while adding a lost caller. play() sets endgame afresh
        // when it starts, so the result has to be looked at before then.
        endgame |= DUMP_USER;
        if (k == 13 || k == 27 || DUMP_USER)
            break;
    }
    // The values are taken over on Esc or a lost caller too. The wrap in select_opt holds the
    // level to 0 to 10, which play() needs to index the 11 entries of tdeltab.
    lvl = static_cast<unsigned char>(choice[0].mod);
    hgt = static_cast<unsigned char>(choice[1].mod);
    shstats = choice[2].mod;
    shnext = choice[3].mod;
    ctrls = choice[4].mod;
}
