// stkr.cfg: BBS name, drop-file path, the two bulletin paths.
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

// The file is read whole, up to what a configuration can be: four lines
// of 78 characters hold 320 bytes, and anything past this is no
// configuration file (a device, a log named by mistake).
constexpr unsigned cfgcap = 4096;

// The file's bytes, read through the DOS files (which never wait on a FIFO
// or a device and say what is no regular file).
struct cfgfile {
    unsigned char bytes[cfgcap + 1];
    unsigned len;
    unsigned at;
    bool ended; // Ctrl-Z or the end: for good
};
static cfgfile cfg;

// The reason of a failure, taken before anything else can change it.
static int cfgfailed(const char *why)
{
    std::snprintf(cfgwhy, sizeof cfgwhy, "%s", why);
    return 1;
}
static int cfgunreadable(const char *why)
{
    std::snprintf(cfgwhy, sizeof cfgwhy, "cannot read the configuration: %s", why);
    return 1;
}

// Reads the file into cfg; 1 after a reason in cfgwhy.
static int loadcfg(const char *path)
{
    cfg.len = cfg.at = 0;
    cfg.ended = false;
    const int h = dos_open(path, DOS_RDONLY | DOS_DENYNONE);
    if (h < 0)
        return cfgunreadable(dos_error_text());
    int n = 0;
    while (cfg.len < sizeof cfg.bytes &&
           (n = dos_read(h, cfg.bytes + cfg.len, sizeof cfg.bytes - cfg.len)) > 0)
        cfg.len += static_cast<unsigned>(n);
    const int rc = n < 0 ? cfgunreadable(dos_error_text()) : 0;
    dos_close(h);
    if (rc == 0 && cfg.len > cfgcap) {
        char why[120];
        std::snprintf(why, sizeof why,
                      "the file is larger than %u bytes: no configuration file is that long",
                      cfgcap);
        return cfgfailed(why);
    }
    return rc;
}

static int cfgbyte() { return cfg.at < cfg.len ? cfg.bytes[cfg.at++] : EOF; }

// One character in DOS text mode: CR LF reads as LF, Ctrl-Z ends the file
// (for good).
static int textgetc()
{
    if (cfg.ended)
        return EOF;
    int c = cfgbyte();
    if (c == 0x1A || c == EOF) {
        cfg.ended = true;
        return EOF;
    }
    if (c == '\r' && cfg.at < cfg.len && cfg.bytes[cfg.at] == '\n') {
        cfg.at++;
        return '\n';
    }
    return c;
}

// Reads at most size - 1 bytes up to and including a line end. Returns the
// length, or -1 at the end of the file.
static int textgets(char *buf, int size)
{
    int n = 0;
    while (n < size - 1) {
        int c = textgetc();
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
    cfgwhy[0] = 0;
    if (loadcfg(path) != 0)
        return 1;
    char *const targets[4] = {bbsname, callinfo, bullbbsn, bullscrn};
    const int sizes[4] = {sizeof bbsname, sizeof callinfo, sizeof bullbbsn, sizeof bullscrn};
    for (int i = 0; i < 4; i++) {
        char buf[cfgline];
        int n = textgets(buf, cfgline);
        if (n < 0) {
            targets[i][0] = 0;
            continue;
        }
        linevalue(buf, n, i == 3);
        std::strncpy(targets[i], buf, sizes[i] - 1);
        targets[i][sizes[i] - 1] = 0;
    }
    return 0;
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

static rawline readraw()
{
    rawline l{0, 0, -1, 0, 0};
    int c;
    while (!cfg.ended && (c = cfgbyte()) != EOF) {
        if (c == 0x1A) {
            cfg.ended = true;
            break;
        }
        l.present = 1;
        if (c == '\n')
            return l;
        if (c == '\r' && cfg.at < cfg.len && cfg.bytes[cfg.at] == '\n') {
            cfg.at++;
            return l;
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
    if (loadcfg(path) != 0) {
        cfgwhy[0] = 0;
        return 0; // readcfg has said why
    }
    cfgwhy[0] = 0;
    const rawline one = readraw();
    const rawline two = readraw();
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
