// The line formats' text, split into lines in place and read in order. One
// field routine per encoding; each takes the next line.
#pragma once

#include "door/link/link.h"

constexpr int LINE_MAX_LINES = 64; // lines kept; the formats read at most 52

struct line_t {
    const unsigned char *text; // NUL-terminated, but may hold NULs of its own
    int len;
};

struct line_file {
    unsigned char text[LINE_IMAGE_SIZE + 1]; // the copy, split in place
    int start[LINE_MAX_LINES];
    int len[LINE_MAX_LINES];
    int stored;    // lines kept
    int line_ends; // line ends counted in the whole text
    int next;      // the next line to read (0-based)
};

// Copies `n` bytes (at most LINE_IMAGE_SIZE) and splits them: CR LF, Ctrl-Z
// LF and a lone LF end a line; a CR or Ctrl-Z as the last byte is dropped.
void split_lines(line_file &f, const unsigned char *bytes, int n);

// The next line, empty once the file has no more; advances.
line_t take_line(line_file &f);
inline void skip_line(line_file &f) { take_line(f); }

// Text field: the first `width` characters.
void copy_text(char *dst, const line_t &l, int width);
inline void text_line(line_file &f, char *dst, int width) { copy_text(dst, take_line(f), width); }
// Number field: leading blanks and a sign, digits up to the first other
// character; 0 without digits.
int number_of(const unsigned char *s, int len);
inline int number_of(const char *s, int len)
{
    return number_of(reinterpret_cast<const unsigned char *>(s), len);
}
int number_line(line_file &f, int width);
// Yes/no field: the low bit of the first character.
int yes_no_line(line_file &f);
// The first character's code, 0 for an empty line.
int char_code_line(line_file &f);
// A line that holds one whole number (blanks around it allowed); false for
// an empty line, text or a number beyond six digits.
bool whole_number(const line_t &l, long &value);
