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
char cfgwhy[160];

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

// The reason of a failure, taken before anything else can change errno.
static int cfgfailed(const char *why)
{
    std::snprintf(cfgwhy, sizeof cfgwhy, "%s", why);
    return 1;
}
static int cfgunreadable(int err)
{
    std::snprintf(cfgwhy, sizeof cfgwhy, "cannot read the configuration: %s", std::strerror(err));
    return 1;
}

int readcfg(const char *path)
{
    cfgwhy[0] = 0;
    char host[512];
    if (dos_resolve(path, host, sizeof host) != 0)
        return cfgunreadable(ENOENT);
    FILE *f = std::fopen(host, "re");
    if (!f)
        return cfgunreadable(errno);
    char *const targets[4] = {bbsname, callinfo, bullbbsn, bullscrn};
    const int sizes[4] = {sizeof bbsname, sizeof callinfo, sizeof bullbbsn, sizeof bullscrn};
    bool ended = false;
    int err = 0;
    for (int i = 0; i < 4; i++) {
        char buf[cfgline];
        int n = textgets(buf, cfgline, f, &ended);
        if (n < 0 && std::ferror(f) && !err)
            err = errno; // a folder reads as an error at once
        if (n < 0) {
            targets[i][0] = 0;
            continue;
        }
        linevalue(buf, n, i == 3);
        std::strncpy(targets[i], buf, sizes[i] - 1);
        targets[i][sizes[i] - 1] = 0;
    }
    std::fclose(f);
    return err ? cfgunreadable(err) : 0;
}

// ---- The drop file's line ----------------------------------------------------------

constexpr int cfgwidth = cfgline - 2; // characters a value may have

// One line as the file holds it (up to LF, without CR LF's CR; Ctrl-Z ends
// the file): its length, whether it is text, and where it stops being.
struct rawline {
    int len;
    int present; // 0 when the file ended before it
    int badbyte; // the first byte that is no text, or -1
    int badcol;  // its column (1-based)
    int nulcol;  // the column of the first NUL byte, 0 for none
};

static rawline readraw(FILE *f, bool *ended)
{
    rawline l{0, 0, -1, 0, 0};
    int c;
    while (!*ended && (c = std::getc(f)) != EOF) {
        if (c == 0x1A) {
            *ended = true;
            break;
        }
        l.present = 1;
        if (c == '\n')
            return l;
        if (c == '\r') {
            int n = std::getc(f);
            if (n == '\n')
                return l;
            if (n != EOF)
                std::ungetc(n, f);
        }
        l.len++;
        if (c == 0 && l.nulcol == 0)
            l.nulcol = l.len;
        if (l.badbyte < 0 && ((c < 0x20 && c != '\t') || c == 0x7F)) {
            l.badbyte = c;
            l.badcol = l.len;
        }
    }
    return l;
}

int cfgdropfault(const char *path)
{
    cfgwhy[0] = 0;
    char host[512];
    FILE *f = dos_resolve(path, host, sizeof host) == 0 ? std::fopen(host, "re") : nullptr;
    if (!f)
        return 0; // readcfg has said why
    bool ended = false;
    const rawline one = readraw(f, &ended);
    const rawline two = readraw(f, &ended);
    std::fclose(f);
    char why[160];
    if (!one.present)
        std::snprintf(why, sizeof why,
                      "the file is empty (0 bytes); line 2 must name the drop file");
    else if (one.nulcol)
        std::snprintf(why, sizeof why, "line 1 is not text (a NUL byte at column %d)", one.nulcol);
    else if (one.len > cfgwidth)
        std::snprintf(why, sizeof why,
                      "line 1 is longer than %d characters: its end is read as line 2, the drop "
                      "file's path",
                      cfgwidth);
    else if (!two.present)
        std::snprintf(why, sizeof why, "line 2 (the drop file's path) is missing");
    else if (two.len == 0)
        std::snprintf(why, sizeof why, "line 2 (the drop file's path) is empty");
    else if (two.badbyte >= 0)
        std::snprintf(why, sizeof why,
                      "line 2 (the drop file's path) is not text (byte %02Xh at column %d)",
                      two.badbyte, two.badcol);
    else if (two.len > cfgwidth)
        std::snprintf(why, sizeof why, "line 2 (the drop file's path) is longer than %d characters",
                      cfgwidth);
    else
        return 0;
    return cfgfailed(why);
}
