// ANSI terminal kit: cursor, colour and line-drawing sequences for the game's
// screens. Every routine formats into tempbuf and writes at once with
// s_putstd, so the text reaches the caller and the local mirror alike.
// Positions are 1-based (row, column); colours are DOS colour numbers.
#pragma once

// Shared scratch buffer of the kit and the game: formatted text is built
// here and written before the next routine runs.
constexpr int TEMPBUF_SIZE = 132;
extern char tempbuf[TEMPBUF_SIZE];

// ANSI colour number for each DOS colour 0..15 (blue and red bits swapped).
extern const int dos2ansiclr[16];

// Code page 437 line characters.
constexpr unsigned char LN_TOPLEFT = 0xDA;
constexpr unsigned char LN_TOPRIGHT = 0xBF;
constexpr unsigned char LN_BOTRIGHT = 0xD9;
constexpr unsigned char LN_BOTLEFT = 0xC0;
constexpr unsigned char LN_HORIZ = 0xC4;
constexpr unsigned char LN_VERT = 0xB3;

void clrscna();             // "\e[2J"
void cup(int row, int col); // "\e[row;colH"
void cuu(int rows);         // "\e[nA"
void cud(int rows);         // "\e[nB"
void cuf(int cols);         // "\e[nC"
void cub(int cols);         // "\e[nD"
void resetclrs();           // "\e[0m"
// DOS colour 0..15, plus 128 to blink: "\e[0;i;3cm" or "\e[0;5;i;3cm", with
// i = 1 for the bright colours 8..15 and 2 for 0..7.
void forecolor(int doscolor);
void backcolor(int doscolor); // "\e[4cm"
// Single-line box in the colour already set: top edge left to right, right
// edge down, bottom edge right to left, left edge up.
void boxa(int row1, int col1, int row2, int col2);
// Horizontal line from col1 to col2 inclusive. Left to right: one cursor
// move and the characters; right to left: a cursor move before each.
void linerow(int row, int col1, int col2);
// Vertical line from row1 to row2 inclusive (upwards when row1 >= row2).
void linecol(int col, int row1, int row2);
