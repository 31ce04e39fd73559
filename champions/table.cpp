// hiscore.dat and its lock. A save locks bytes 0 to 599 of hiscore.dat (as
// every node and tool always has), enters the journal's entries into the
// table the file holds, writes the new table into a file of its own, locks
// the same bytes of that new file before it is renamed in, and rewrites
// both bulletins before it lets go of either lock: a node that opens
// hiscore.dat at any moment finds it locked until the bulletins agree.
#include <cstdio>
#include <cstring>

#include "champions/store.h"
#include "platform/pc.h"

constexpr long hisclockspan = nhisc * hiscrec_size;
constexpr int hiscrawsize = nhisc * hiscrec_size + hiscrec_size; // bytes beyond show

hiscrec hisc[nhisc];
int hiscmine[nhisc];
int hiscbroken; // the last read of hiscore.dat found it damaged
void (*champteller)(const char *text);

void champtell(const char *text)
{
    std::fprintf(stderr, "stakora: %s\n", text);
    if (champteller)
        champteller(text);
}

// ---- Checking a table ------------------------------------------------------------

static uint32_t scoreof(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int validrec(const unsigned char *p)
{
    return scoreof(p) != 0 && p[6] <= hiscmaxlvl && std::memchr(p + 8, 0, 20) != nullptr &&
           std::memchr(p + 28, 0, 11) != nullptr;
}

static void because(char *why, int whysize, const char *what)
{
    if (!why[0])
        std::snprintf(why, whysize, "%s", what);
}

int checkhisc(const unsigned char *buf, int n, hiscrec *tab, char *why, int whysize)
{
    std::memset(tab, 0, sizeof(hiscrec) * nhisc);
    why[0] = 0;
    if (n > nhisc * hiscrec_size)
        because(why, whysize, "bytes beyond fifteen records");
    else if (n % hiscrec_size != 0)
        because(why, whysize, "a partial record");
    int k = (n > nhisc * hiscrec_size ? nhisc * hiscrec_size : n) / hiscrec_size;
    int m = 0;
    bool ended = false;
    for (int i = 0; i < k; i++) {
        const unsigned char *p = buf + i * hiscrec_size;
        if (scoreof(p) == 0) {
            ended = true;
            continue;
        }
        if (ended)
            because(why, whysize, "records after the empty one");
        if (!validrec(p)) {
            because(why, whysize, "values no game gives");
            continue;
        }
        if (m > 0 && scoreof(p) > tab[m - 1].score)
            because(why, whysize, "records out of order");
        getrec(p, &tab[m++]);
    }
    // Best first; equal scores keep their order.
    for (int i = 1; i < m; i++) {
        hiscrec h = tab[i];
        int j = i;
        while (j > 0 && tab[j - 1].score < h.score) {
            tab[j] = tab[j - 1];
            j--;
        }
        tab[j] = h;
    }
    return why[0] != 0;
}

static int readraw(int h, unsigned char *buf)
{
    int n = 0, r;
    while (n < hiscrawsize && (r = dos_read(h, buf + n, hiscrawsize - n)) > 0)
        n += r;
    return n;
}

// hiscore.dat's name as the sysop finds it.
static const char *tablename()
{
    static char name[512];
    if (dos_truename(hiscnm, name, sizeof name) != 0)
        std::snprintf(name, sizeof name, "%s", hiscnm);
    return name;
}

// ---- The merged view ----------------------------------------------------------------

static bool listed(char (*ids)[jnlidsize], int n, const char *id)
{
    for (int i = 0; i < n; i++)
        if (std::strcmp(ids[i], id) == 0)
            return true;
    return false;
}

int champview(hiscrec *tab)
{
    static unsigned char raw[hiscrawsize];
    static char done[jnlmax][jnlidsize], ids[jnlmax][jnlidsize];
    int n = 0;
    int h = dos_open(hiscnm, DOS_RDONLY | DOS_DENYNONE);
    if (h >= 0) {
        n = readraw(h, raw);
        dos_close(h);
    }
    char why[80];
    hiscbroken = n > 0 && checkhisc(raw, n, tab, why, sizeof why);
    if (n == 0)
        std::memset(tab, 0, sizeof(hiscrec) * nhisc);
    int nd = jnlmarked(raw, n, done, jnlmax);
    int ni = jnlids(ids, jnlmax), entered = 0;
    for (int i = 0; i < ni; i++) {
        hiscrec e;
        if (listed(done, nd, ids[i]) || jnlget(ids[i], &e) != 0)
            continue;
        rankentry(tab, nullptr, &e);
        entered++;
    }
    return entered;
}

static int anymine()
{
    for (int i = 0; i < nhisc; i++)
        if (hiscmine[i] && hisc[i].score != 0)
            return 1;
    return 0;
}

void refreshhisc()
{
    hiscrec pend[nhisc];
    int np = 0;
    for (int i = 0; i < nhisc; i++)
        if (hiscmine[i] && hisc[i].score != 0)
            pend[np++] = hisc[i];
    champview(hisc);
    std::memset(hiscmine, 0, sizeof(int) * nhisc);
    for (int i = 0; i < np; i++)
        rankentry(hisc, hiscmine, &pend[i]);
}

int hiscpending()
{
    static char one[1][jnlidsize];
    return anymine() || jnlids(one, 1) > 0;
}

// ---- Telling the sysop -----------------------------------------------------------------

// What becomes of the entries that a failed save leaves.
static const char *fate()
{
    if (anymine())
        return "this visit's new entries are in no file yet and stay in this program's "
               "memory only: they are lost unless a later save of this visit succeeds";
    static char text[700];
    char dir[512];
    if (jnlpath("", dir, sizeof dir) != 0)
        std::snprintf(dir, sizeof dir, "%s", jnlnm);
    std::snprintf(text, sizeof text,
                  "the new entries are kept in the journal %s and merged by the next save "
                  "that gets the lock",
                  dir);
    return text;
}

static void notsaved(const char *what, const char *reason)
{
    char text[1400];
    std::snprintf(text, sizeof text, "Champions not saved to %s: %s (%s); %s.", tablename(), what,
                  reason, fate());
    champtell(text);
}

// ---- Setting a damaged table aside -------------------------------------------------------

// Its bytes under "hiscore.dat.damaged-YYYYMMDD-HHMMSS[-N]", a name never
// used before; 0, or -1 with the reason in why.
static int setaside(const unsigned char *raw, int n, char *name, int size, char *why, int whysize)
{
    dosdate_t d;
    dostime_t t;
    dos_getdate(&d);
    dos_gettime(&t);
    for (int k = 0; k < 100; k++) {
        char suffix[16] = "";
        if (k)
            std::snprintf(suffix, sizeof suffix, "-%d", k);
        std::snprintf(name, size, "%s.damaged-%04u%02u%02u-%02u%02u%02u%s", tablename(),
                      unsigned(d.year), unsigned(d.month), unsigned(d.day), unsigned(t.hour),
                      unsigned(t.minute), unsigned(t.second), suffix);
        if (writenew(name, raw, n, why, whysize) == 0)
            return 0;
        dos_ffblk f;
        if (dos_findfirst(name, &f) != 0)
            return -1; // not a name taken already: a real failure
    }
    return -1;
}

// ---- The save under the lock ----------------------------------------------------------------

// The journal's entries, checked: the good ones entered into tab and their
// ids kept in merged, the damaged ones set aside and told.
static int enterjournal(hiscrec *tab, char (*done)[jnlidsize], int nd, char (*merged)[jnlidsize])
{
    static char ids[jnlmax][jnlidsize];
    int ni = jnlids(ids, jnlmax), nm = 0;
    for (int i = 0; i < ni; i++) {
        if (listed(done, nd, ids[i]))
            continue;
        hiscrec e;
        int r = jnlget(ids[i], &e);
        if (r == 0) {
            rankentry(tab, nullptr, &e);
            std::memcpy(merged[nm++], ids[i], jnlidsize);
        } else if (r == -2) {
            char bad[560], text[800];
            if (jnlsetaside(ids[i], bad, sizeof bad) == 0)
                std::snprintf(text, sizeof text,
                              "Champions journal entry %.47s is damaged; it is kept as %s and left "
                              "out of the table.",
                              ids[i], bad);
            else
                std::snprintf(text, sizeof text,
                              "Champions journal entry %.47s is damaged and could not be set "
                              "aside (%s); it is left out of the table.",
                              ids[i], dos_error_text());
            champtell(text);
        }
    }
    return nm;
}

// The table's bytes as hiscore.dat holds them.
static int imageof(const hiscrec *tab, unsigned char *image)
{
    int n = hisccount(tab);
    for (int i = 0; i < n; i++)
        putrec(&tab[i], image + i * hiscrec_size);
    return n * hiscrec_size;
}

// The new table into hiscore.dat, its lock taken before it is renamed in.
// The handle holding that lock stays open in f.
static int writetable(outfile *f, const unsigned char *image, int n)
{
    if (outopen(f, hiscnm) != 0)
        return -1;
    if (!f->direct)
        dos_lock(f->handle, 0, hisclockspan, 0); // a new file: nobody else holds it
    f->keep = 1;
    outwrite(f, image, n);
    return outclose(f);
}

// The damaged table set aside and told; -1 when it could not be kept.
static int keepdamaged(const unsigned char *raw, int n, const char *why, const hiscrec *tab)
{
    char name[600], err[96], text[2400];
    if (setaside(raw, n, name, sizeof name, err, sizeof err) != 0) {
        std::snprintf(text, sizeof text,
                      "Champions table %s is damaged (%s) and could not be copied aside (%s%s%s): "
                      "it is left as it is; %s.",
                      tablename(), why, name, err[0] ? ": " : "", err, fate());
        champtell(text);
        return -1;
    }
    int valid = 0;
    while (valid < nhisc && tab[valid].score != 0)
        valid++;
    std::snprintf(text, sizeof text,
                  "Champions table %s was damaged (%s): its %d bytes are kept as %s; its %d valid "
                  "record(s) are kept, best first.",
                  tablename(), why, n, name, valid);
    champtell(text);
    return 0;
}

int mergehisc(unsigned wait_ms, int bulletins, int tell)
{
    static unsigned char raw[hiscrawsize], image[nhisc * hiscrec_size];
    static char done[jnlmax][jnlidsize], merged[jnlmax][jnlidsize];
    static outfile f;
    int h = dos_opencreate(hiscnm, DOS_RDWR | DOS_DENYNONE);
    if (h < 0) {
        notsaved("it cannot be opened for writing", dos_error_text());
        return -1;
    }
    if (dos_lock(h, 0, hisclockspan, wait_ms) != 0) {
        if (tell || dos_error() != DOSERR_LOCK)
            notsaved(dos_error() == DOSERR_LOCK ? "it stays locked by another node"
                                                : "it cannot be locked",
                     dos_error_text());
        dos_close(h);
        return -1;
    }
    dos_lseek(h, 0, DOS_SEEK_SET);
    int n = readraw(h, raw);
    hiscrec was[nhisc], now[nhisc];
    char why[80];
    bool damaged = n > 0 && checkhisc(raw, n, was, why, sizeof why);
    if (n == 0)
        std::memset(was, 0, sizeof was);
    int rc = 0;
    if (damaged && keepdamaged(raw, n, why, was) != 0)
        rc = -1;
    bool wrote = false;
    f.handle = -1;
    if (rc == 0) {
        // The last merge's entries are in the table when it is still the one
        // that merge wrote.
        int nd = jnlmarked(raw, n, done, jnlmax);
        for (int i = 0; i < nd; i++)
            jnldrop(done[i]);
        std::memcpy(now, was, sizeof now);
        int nm = enterjournal(now, done, nd, merged);
        bool mine = anymine();
        for (int i = 0; i < nhisc; i++)
            if (hiscmine[i] && hisc[i].score != 0)
                rankentry(now, nullptr, &hisc[i]);
        if (nm > 0 || mine || n < hiscrec_size || damaged) {
            int len = imageof(now, image);
            if (nm > 0 && jnlmark(image, len, merged, nm) != 0) {
                notsaved("the merge could not be recorded in the journal", dos_error_text());
                rc = -1;
            } else if (writetable(&f, image, len) != 0) {
                notsaved("the new table could not be written", f.why[0] ? f.why : "write failed");
                rc = -1;
            } else {
                wrote = true;
                for (int i = 0; i < nm; i++)
                    jnldrop(merged[i]);
                std::memset(hiscmine, 0, sizeof(int) * nhisc);
            }
        }
        jnlunmark();
    }
    // The bulletins list what hiscore.dat holds: never a damaged table.
    if ((bulletins || wrote) && (wrote || !damaged))
        writebulls(wrote ? now : was);
    if (f.handle >= 0)
        dos_close(f.handle); // the new file's lock
    f.handle = -1;
    dos_unlock(h, 0, hisclockspan);
    dos_close(h);
    return rc;
}
