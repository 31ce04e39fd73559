// The two score bulletins' bytes: a plain-text board and the ANSI champions
// screen, in DOS text mode (LF stored as CR LF).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "champions/store.h"

namespace champions {

namespace {

// DOS text: LF stored as CR LF.
void text(std::string &out, const char *s)
{
    for (; *s; s++) {
        if (*s == '\n')
            out += '\r';
        out += *s;
    }
}

// One line as the terminal kit formats one: at most 131 characters.
void line(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string &out, const char *format, ...)
{
    char buf[132];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    text(out, buf);
}

void toansi(const char *piece, void *arg) { text(*static_cast<std::string *>(arg), piece); }

} // namespace

std::string plain_bulletin(const Record *tab)
{
    std::string out;
    text(out, "\n\n");
    line(out, "%46s", "Stakora Score Board\n\n");
    line(out, "%9s%8s%6s%5s%s%19s", "Rank", "Score", "Level", "Rows", " Named Addicts",
         "Date Played\n");
    text(out, std::string(79, '=').c_str());
    for (int i = 0; i < nhisc; i++) {
        const Record &h = tab[i];
        if (h.score == 0)
            continue;
        line(out, "\n       %2i%8ld  %2i  %4i  %-18s  %10s", i + 1, static_cast<long>(h.score),
             static_cast<int>(h.lvl), static_cast<int>(h.rclr), h.name, h.date);
    }
    text(out, "\n\n");
    return out;
}

std::string ansi_bulletin(const Record *tab)
{
    std::string out;
    text(out, screen_art());
    screen_entries(tab, toansi, &out);
    line(out, "\x1b[%d;%dH", 24, 1);
    return out;
}

} // namespace champions
