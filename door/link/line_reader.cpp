// The line formats' text: split in place, then read one line at a time.
#include "door/link/line_reader.h"

#include <cstring>

void split_lines(line_file &f, const unsigned char *bytes, int n)
{
    if (n > LINE_IMAGE_SIZE)
        n = LINE_IMAGE_SIZE;
    if (n < 0)
        n = 0;
    std::memcpy(f.text, bytes, static_cast<size_t>(n));
    f.text[n] = 26;
    f.stored = 0;
    f.line_ends = 0;
    f.next = 0;
    int start = 0;
    int end = n;
    // Dropping the final byte shortens the last line only; line_ends is not raised for it.
    if (n > 0 && (f.text[n - 1] == '\r' || f.text[n - 1] == 26))
        end = n - 1;
    int i = 0;
    auto close_line = [&](int at, int skip) {
        // Lines beyond LINE_MAX_LINES are not kept but still count in line_ends, which
        // read_52_lines tests.
        if (f.stored < LINE_MAX_LINES) {
            f.start[f.stored] = start;
            f.len[f.stored] = at - start;
            f.stored++;
        }
        f.line_ends++;
        i = at + skip;
        start = i;
    };
    while (i < end) {
        unsigned char c = f.text[i];
        // A CR without LF behind it stays in the line as text.
        if ((c == '\r' || c == 26) && i + 1 < n && f.text[i + 1] == '\n')
            close_line(i, 2);
        else if (c == '\n')
            close_line(i, 1);
        else
            i++;
    }
    // Text after the last line end is a line too: "A\r\nB" gives two lines but one line end.
    if (f.stored < LINE_MAX_LINES) {
        f.start[f.stored] = start;
        f.len[f.stored] = (end > start ? end : start) - start;
        f.stored++;
    }
    // Each NUL replaces the first byte of a line end, or lands at text[n] when the last line runs
    // to the end, hence the extra byte in text.
    for (int k = 0; k < f.stored; k++)
        f.text[f.start[k] + f.len[k]] = 0;
}

line_t take_line(line_file &f)
{
    static const unsigned char empty[1] = {0};
    line_t l{empty, 0};
    if (f.next < f.stored) {
        l.text = f.text + f.start[f.next];
        l.len = f.len[f.next];
    }
    f.next++;
    return l;
}

// dst must have room for width + 1 characters.
void copy_text(char *dst, const line_t &l, int width)
{
    int n = l.len < width ? l.len : width;
    std::memcpy(dst, l.text, static_cast<size_t>(n));
    dst[n] = 0;
}

int number_of(const unsigned char *s, int len)
{
    int i = 0;
    while (i < len && s[i] == ' ')
        i++;
    int sign = 1;
    if (i < len && (s[i] == '-' || s[i] == '+')) {
        sign = s[i] == '-' ? -1 : 1;
        i++;
    }
    // The limit stops after nine significant digits, so the result fits an int. "12:30" gives 12.
    long v = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9' && v < 100000000L)
        v = v * 10 + (s[i++] - '0');
    return static_cast<int>(sign * v);
}

int number_line(line_file &f, int width)
{
    line_t l = take_line(f);
    // Blanks and a sign count towards the width: with width 3, "1000" gives 100.
    return number_of(l.text, l.len < width ? l.len : width);
}

int yes_no_line(line_file &f)
{
    line_t l = take_line(f);
    // 'Y', 'y' and '1' have odd codes; 'N', 'n' and '0' have even ones.
    return l.len > 0 ? (l.text[0] & 1) : 0;
}

int char_code_line(line_file &f)
{
    line_t l = take_line(f);
    return l.len > 0 ? l.text[0] : 0;
}

bool whole_number(const line_t &l, long &value)
{
    int i = 0, end = l.len;
    while (i < end && l.text[i] == ' ')
        i++;
    while (end > i && (l.text[end - 1] == ' ' || l.text[end - 1] == '\t'))
        end--;
    bool negative = i < end && l.text[i] == '-';
    if (negative)
        i++;
    // A lone "-" ends here. The sign is not among the six digits, but leading zeros are.
    if (i == end || end - i > 6)
        return false;
    value = 0;
    for (; i < end; i++) {
        if (l.text[i] < '0' || l.text[i] > '9')
            return false;
        value = value * 10 + (l.text[i] - '0');
    }
    if (negative)
        value = -value;
    return true;
}
