// stkr.cfg: BBS name, drop-file path, the two bulletin paths.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/stkr.h"
#include "platform/pc.h"

const char cfgnm[80] = "stkr.cfg";
char bbsname[40];
char callinfo[80];
char bullbbsn[80];
char bullscrn[80];

constexpr int cfgline = 80; // line buffer; a line is read up to 79 bytes

// One character in DOS text mode: CR LF reads as LF, Ctrl-Z ends the file
// (for good: *ended stays set).
static int textgetc(FILE *f, bool *ended)
{
    if (*ended)
        return EOF;
    int c = std::getc(f);
    if (c == 0x1A || c == EOF) {
        *ended = true;
        return EOF;
    }
    if (c == '\r') {
        int n = std::getc(f);
        if (n == '\n')
            return '\n';
        if (n != EOF)
            std::ungetc(n, f);
    }
    return c;
}

// Reads at most size - 1 bytes up to and including a line end. Returns the
// length, or -1 at the end of the file.
static int textgets(char *buf, int size, FILE *f, bool *ended)
{
    int n = 0;
    while (n < size - 1) {
        int c = textgetc(f, ended);
        if (c == EOF)
            break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return n == 0 ? -1 : n;
}

// A line's value. The last character is dropped when it is the line end,
// and, for lines 1 to 3, also when the line filled the buffer: that keeps
// the split of an over-long line, whose 79th character is lost.
static void linevalue(char *buf, int n, int last)
{
    if (n > 0 && (buf[n - 1] == '\n' || (!last && n == cfgline - 1)))
        buf[n - 1] = 0;
}

int readcfg(const char *path)
{
    char host[512];
    if (dos_resolve(path, host, sizeof host) != 0) {
        errno = ENOENT;
        return 1;
    }
    FILE *f = std::fopen(host, "re");
    if (!f)
        return 1;
    char *const targets[4] = {bbsname, callinfo, bullbbsn, bullscrn};
    const int sizes[4] = {sizeof bbsname, sizeof callinfo, sizeof bullbbsn, sizeof bullscrn};
    bool ended = false;
    for (int i = 0; i < 4; i++) {
        char buf[cfgline];
        int n = textgets(buf, cfgline, f, &ended);
        if (n < 0) {
            targets[i][0] = 0;
            continue;
        }
        linevalue(buf, n, i == 3);
        std::strncpy(targets[i], buf, sizes[i] - 1);
        targets[i][sizes[i] - 1] = 0;
    }
    bool unreadable = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    errno = err;
    return unreadable ? 1 : 0;
}
