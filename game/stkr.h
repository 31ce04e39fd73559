// Stakora: a falling-blocks game played as a BBS door.
//
// The game in one page. Seven pieces of four cells fall into a field ten
// cells wide; rows 0 to 22 are playing area (row 0 lies above the visible
// field), row 23 is a floor of ones. A piece is its pivot cell plus three
// (row, column) offsets taken from xblktab for its orientation; cells at a
// negative row are above the field and never drawn, planted or tested. A
// field cell holds 0 or the DOS colour of the block lying there; every block
// colour has the bright bit 8, so a full row is one whose ten cells AND to
// non-zero.
//
// One visit: dos_main sets the door's switches, reads the LOCAL switch,
// init builds the piece table, reads stkr.cfg, opens the door, refuses 7-bit
// and non-ANSI callers, fixes the visit's time budget and loads the
// champions. Then, until endgame stays set: initgame (options screen, field
// reset), drawscreen, play (one game), cleanup (rank the score, champions
// screen, bulletins, "Try Again"). restore saves the champions and closes
// the door; the exit code is the door's closing cause.
//
// Screen: field cell (r, c) is drawn at screen row r, columns 29 + 2c and
// 30 + 2c, as two copies of the falling piece's character (planted blocks
// keep only their colour). Everything is written through the ANSI kit and
// s_putstd, to the caller and the local mirror alike.
//
// Timing: gettmr counts 1/18 s units from the machine's tick count; a fall
// step lasts tdel units, tdeltab[lvl]. The visit's own time budget is in
// wall-clock seconds from the DOS date and time, tested at each landing.
//
// Random numbers come from rnd, the program's own 32-bit linear
// congruential generator; its state starts at 1 and is never reseeded, so
// every run deals the same sequence.
//
// All scores and counts are computed in 32 bits; each score item is a
// 16-bit signed value added to the 32-bit score.
#pragma once

#include <cstdint>

#include "champions/store.h"
#include "platform/pc.h"

// ---- Parameters ------------------------------------------------------------------
constexpr int blkcols = 10;           // field width in cells
constexpr int blkrows = 22;           // visible field rows (1..22)
constexpr int xblkrows = 23;          // rows 0..22 are playing area; row 23 is the floor
constexpr int rowmin = 1;             // top screen row of the field box
constexpr int rowmax = 22;            // last screen row of the field
constexpr int colmin = 29;            // screen column of the left half of field column 0
constexpr int colmax = 50;            // screen column of the field box's right edge
constexpr int nblocks = 7;            // pieces
constexpr int blksiz = 3;             // cells listed per piece besides the pivot
constexpr int nblkclrs = 6;           // block colours
constexpr int nchars = 4;             // block characters
constexpr int mkrow = 1;              // pivot row of a new piece
constexpr int mkcol = 5;              // pivot column of a new piece
constexpr int mvdown = 1;             // row step of a fall
constexpr int mvleft = -1;            // column step to the left
constexpr int mvright = 1;            // column step to the right
constexpr int scan_up = SCAN_UP << 8; // cursor keys as scan_code holds them
constexpr int scan_down = SCAN_DOWN << 8;
constexpr int scan_left = SCAN_LEFT << 8;
constexpr int scan_right = SCAN_RIGHT << 8;
constexpr int maxlvl = hiscmaxlvl; // highest level
constexpr int rplvl = 10;          // rows per level
constexpr int bnsrclr = 5;         // score factor of a cleared row
constexpr int bnsrmul = 3;         // score factor of a multiple clear
constexpr int bnsnext = 1;         // bonus per score item with the next piece hidden
constexpr int fieldrows = 24;      // rows of field[], the floor included

#ifndef STAKORA_VERSION
#error "STAKORA_VERSION comes from the project version in CMakeLists.txt"
#endif
#define STKR_VERSION STAKORA_VERSION
#define STKR_DATE "04/19/1991"

// ---- Pieces and palettes (pieces.cpp) ----------------------------------------------
extern const int blktab[nblocks][blksiz][2];    // (row, col) offsets, orientation 0
extern const char titletab[nblocks][4];         // piece names for the statistics
extern int xblktab[nblocks][4][blksiz][2];      // offsets for each orientation
extern const unsigned char blkclrtab[nblkclrs]; // {9, 10, 12, 13, 14, 15}
extern const unsigned char msgclrtab[3];        // {7, 7, 15}
extern unsigned char blkclr[nblkclrs];          // block colours in use
extern const char chartab[nchars];              // shades 0xB0, 0xB1, 0xB2, full 0xDB
extern unsigned char clow, cnorm, chigh;        // text colours 7, 7, 15
extern uint32_t rndstate;                       // generator state; 1 at start

void mkxblktab(); // builds xblktab from blktab: (r,c) (c,-r) (-r,-c) (-c,r)
void setclrs();   // the block palette and the text colours from their tables
int rnd();        // next random number 0..32767

// ---- Field and falling piece -------------------------------------------------------
extern int field[fieldrows][blkcols]; // [row][col]: 0 empty, else colour; row 23 is 1
extern unsigned char blk;             // piece index 0..6
extern unsigned char orient;          // orientation 0..3
extern unsigned char row;             // field row of the pivot
extern unsigned char col;             // field column of the pivot
extern unsigned char curr_color;      // colour of the piece
extern char ch;                       // character the piece is drawn with
extern unsigned char nextblk;         // piece that comes next
extern unsigned blkstats[nblocks];    // pieces of each kind whose fall ended, this game
extern unsigned blks;                 // their total

// ---- Score and level (motion.cpp, rows.cpp) --------------------------------------
extern uint32_t score;    // points of the current game
extern uint16_t rclr;     // rows cleared in the current game
extern unsigned char lvl; // current level 0..10
extern unsigned char hgt; // initial rubble height chosen on the options screen
extern int bns;           // bonus added to every score item: 1 with the next piece hidden
extern int dropped;       // 1 once the current piece has been dropped

// ---- Motion (motion.cpp) --------------------------------------------------------------
void mkblk();        // the next piece becomes the falling one
int check(int m);    // 0 when the piece may move m rows down
void checkmv(int m); // move m columns if it fits
void checkrot();     // quarter turn clockwise if it fits; no wall kicks
void mvblk(int m);   // move m rows down if check(m) is 0
void dropblk();      // score the drop and let the piece fall to rest
void plantblk();     // write the piece into the field

// ---- Rows (rows.cpp) ----------------------------------------------------------------------
void checkrows();    // after each landing: remove full rows, score them
int checkrow(int r); // tests and removes field row `row` + r; non-zero when removed

// ---- Play screen (screen.cpp) ----------------------------------------------------------
void drawscreen();     // frame, boxes and labels
void refresh();        // drawscreen, then every field cell
void fillfield();      // initial rubble, one block in each of the hgt bottom rows
void drawblk(char c);  // paints the falling piece's cells with c
void dispinfo();       // score, level and rows
void dispstats(int b); // counts one more piece b and shows the counts
void dispnext(char c); // paints the preview of nextblk with c

// ---- Play loop (playloop.cpp) ---------------------------------------------------------
extern const int tdeltab[maxlvl + 1]; // fall delay of each level, timer units
extern int32_t t;                     // timer at the start of the current fall step
extern int32_t tdel;                  // length of a fall step, tdeltab[lvl]
extern char kb;                       // last key read, upper-cased
extern int32_t time_now;              // wall-clock seconds at the last landing
extern int32_t sec_since;             // seconds since start-up at the last landing
extern int cur_min;                   // smallest minutes-remaining shown so far
extern int played;                    // 1 once play() ran since the last cleanup()

void play();                   // one game; returns when endgame is set
int32_t gettmr();              // 1/18 s units since the program started
void display_remaining(int m); // "Time Remaining:" when m drops
int32_t clocksecs();           // wall-clock seconds from the DOS date and time

// ---- Options screen (options.cpp) ----------------------------------------------------
struct choicerec {
    int row;    // screen row
    int col;    // column of the marker; the value starts at col + 1
    int modmax; // highest value
    int mod;    // current value
};
constexpr int nchoices = 5;
extern choicerec choice[nchoices];           // the caller's choices, kept for the visit
extern const choicerec initchoice[nchoices]; // their defaults
extern const int choice_entries;             // ints copied from initchoice: 20
extern int opt;                              // marked choice 0..4
extern int first_init;                       // 1 until the first options screen took the defaults
extern int shstats;                          // show the statistics panel
extern int shnext;                           // show the next piece
extern int ctrls;                            // key set of the legend: 0 JKL, 1 SDF, 2 456

void getoptions();        // runs the screen and sets lvl, hgt, shstats, shnext, ctrls
void drawoptions();       // the whole screen, marker on choice 0
void movcur();            // marker to the next choice
void select_opt();        // next value of the marked choice
const char *optionsart(); // the screen art, one string

// ---- Champions (champions.cpp) --------------------------------------------------------
extern hiscrec hisc[nhisc];   // the table, best first
extern int hiscmine[nhisc];   // 1: entered since the last cleanup, not handed to the store yet
void cleanup();               // rank the score, champions screen, bulletins, "Try Again"
void resultstart();           // no games yet, as the log's end line tells
[[noreturn]] void restore();  // save the champions, close the door, exit
extern unsigned hisclockwait; // ms of host time the last save waits for the lock

void loadhisc(); // the merged table (hiscore.dat and the journal) into hisc
// At the end of the visit: this visit's entries are made durable in the
// journal, and the journal is merged into hiscore.dat (and both bulletins)
// under the lock, waited for at most hisclockwait (1 s once the caller is
// gone); nothing is written when nothing is new. 0 when the table holds
// every entry; otherwise the sysop is told why and what became of them.
int savehisc();
void retryhisc(); // one try at merging what is pending, without waiting
void mendhisc();  // one try, no wait: pending entries merged, stale bulletins rewritten

// ---- Configuration (config.cpp) ------------------------------------------------------
extern const char cfgnm[80]; // "stkr.cfg"
extern char bbsname[40];     // line 1
extern char callinfo[80];    // line 2: the drop file
extern char bullbbsn[80];    // line 3: plain-text bulletin
extern char bullscrn[80];    // line 4: ANSI bulletin
extern char cfgwhy[160];     // why the file cannot serve, after a 1 below
// Reads the four lines; 1 when the file cannot be opened or read.
int readcfg(const char *path);
// 1 when lines 1 and 2 cannot give the drop file's path: the file is empty,
// line 1 is no text or too long (its end becomes line 2), line 2 is
// missing, empty, no text or too long. Only for a file readcfg has read.
int cfgdropfault(const char *path);

// ---- Driver (stkr.cpp) -----------------------------------------------------------------------
extern int forced_local;       // the command line asked for local play
extern int minleft;            // minutes left when the door opened
extern int32_t duration;       // seconds of play allowed: (minleft - 1) x 60
extern int32_t time_start;     // wall-clock seconds at start-up
extern int endgame;            // stop flag of the game loop
extern char dropfile_arg[256]; // -d PATH: the drop file's path
extern int dropfile_given;     // 1 when -d named one

// The game's own arguments: LOCAL in the first (any letter case) sets
// forced_local, "-d PATH" anywhere names the drop file. The arguments are
// left as they are. 0 after a diagnostic for a -d without a usable path.
int gameargs(int argc, char **argv);

void init();                    // start-up; returns only when the caller is accepted
void initgame();                // options screen and per-game resets
[[noreturn]] void error_exit(); // 10 s pause, close the door, exit code 1
