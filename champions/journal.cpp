// The champions journal: one small file per new entry in the folder
// hiscore.jnl beside hiscore.dat, written whole before anything waits for
// the table's lock, and removed only once an entry is in the table. No lock
// guards it: a file is made under a temporary name and linked in under its
// entry's id, which no other file ever takes.
//
// An entry file "<id>.ent" is 52 bytes: "STKRJNL1", the 40-byte record as
// hiscore.dat holds it, and the CRC-32 of those 48 bytes, little-endian.
// The file "applied" lists the ids of the last merge with the table it
// wrote: while hiscore.dat still holds exactly that table, those entries
// are in it, whatever is left of their files.
#include <cstdio>
#include <cstring>

#include "champions/store.h"
#include "platform/files/crc32.h"
#include "platform/pc.h"

static const char jnlmagic[8] = {'S', 'T', 'K', 'R', 'J', 'N', 'L', '1'};
static const char aplmagic[8] = {'S', 'T', 'K', 'R', 'A', 'P', 'L', '1'};
constexpr int jnlentsize = 8 + hiscrec_size + 4;
static unsigned jnlserial; // ids made by this program

uint32_t crc32of(const unsigned char *p, int n)
{
    return files::crc32_of(p, static_cast<size_t>(n));
}

int jnlpath(const char *leaf, char *out, int size)
{
    char table[512];
    if (dos_truename(hiscnm, table, sizeof table) != 0)
        return -1;
    char *slash = std::strrchr(table, '/');
    int dir = slash ? static_cast<int>(slash - table) + 1 : 0;
    int n = std::snprintf(out, size, "%.*s%s%s%s", dir, table, jnlnm, leaf[0] ? "/" : "", leaf);
    return n < size ? 0 : -1;
}

// The folder, made when missing.
static int jnlfolder(char *why, int whysize)
{
    char dir[512];
    if (jnlpath("", dir, sizeof dir) != 0) {
        std::snprintf(why, whysize, "its folder does not exist");
        return -1;
    }
    dos_ffblk f;
    char probe[560];
    std::snprintf(probe, sizeof probe, "%s/*", dir);
    if (dos_findfirst(probe, &f) == 0 || dos_error() == DOSERR_NO_MORE_FILES)
        return 0;
    if (dos_mkdir(dir) == 0)
        return 0;
    std::snprintf(why, whysize, "%s", dos_error_text());
    return dos_findfirst(probe, &f) == 0 || dos_error() == DOSERR_NO_MORE_FILES ? 0 : -1;
}

// "YYYYMMDD-HHMMSSCC-<program>-<serial>": the time, the program and a count.
static void newid(char *id, int size)
{
    dosdate_t d;
    dostime_t t;
    dos_getdate(&d);
    dos_gettime(&t);
    std::snprintf(id, size, "%04u%02u%02u-%02u%02u%02u%02u-%08lx-%u", unsigned(d.year),
                  unsigned(d.month), unsigned(d.day), unsigned(t.hour), unsigned(t.minute),
                  unsigned(t.second), unsigned(t.hsecond), dos_getpsp() & 0xFFFFFFFFul,
                  jnlserial++);
}

int jnladd(const hiscrec *e, char *name, int size, char *why, int whysize)
{
    name[0] = 0;
    if (jnlfolder(why, whysize) != 0) {
        jnlpath("", name, size);
        return -1;
    }
    unsigned char buf[jnlentsize];
    std::memcpy(buf, jnlmagic, 8);
    putrec(e, buf + 8);
    uint32_t c = crc32of(buf, 8 + hiscrec_size);
    for (int i = 0; i < 4; i++)
        buf[8 + hiscrec_size + i] = static_cast<unsigned char>(c >> (8 * i));
    for (int tries = 0; tries < 100; tries++) {
        char id[jnlidsize], leaf[jnlidsize + 8];
        newid(id, sizeof id);
        std::snprintf(leaf, sizeof leaf, "%s.ent", id);
        if (jnlpath(leaf, name, size) != 0) {
            std::snprintf(why, whysize, "the path is too long");
            return -1;
        }
        if (writenew(name, buf, jnlentsize, why, whysize) == 0)
            return 0;
        dos_ffblk f;
        if (dos_findfirst(name, &f) != 0)
            return -1; // not a name taken by another entry: a real failure
    }
    return -1;
}

int jnlids(char (*ids)[jnlidsize], int max)
{
    char pattern[560];
    if (jnlpath("*.ent", pattern, sizeof pattern) != 0)
        return 0;
    int n = 0;
    dos_ffblk f;
    for (int rc = dos_findfirst(pattern, &f); rc == 0 && n < max; rc = dos_findnext(&f)) {
        int len = static_cast<int>(std::strlen(f.name)) - 4;
        if (len <= 0 || len >= jnlidsize)
            continue;
        std::memcpy(ids[n], f.name, len);
        ids[n][len] = 0;
        n++;
    }
    return n;
}

static int entpath(const char *id, const char *ext, char *out, int size)
{
    char leaf[jnlidsize + 8];
    std::snprintf(leaf, sizeof leaf, "%s%s", id, ext);
    return jnlpath(leaf, out, size);
}

int jnlget(const char *id, hiscrec *e)
{
    char path[560];
    if (entpath(id, ".ent", path, sizeof path) != 0)
        return -1;
    int h = dos_open(path, DOS_RDONLY | DOS_DENYNONE);
    if (h < 0)
        return -1;
    unsigned char buf[jnlentsize + 1];
    int n = 0, r;
    while (n < static_cast<int>(sizeof buf) && (r = dos_read(h, buf + n, sizeof buf - n)) > 0)
        n += r;
    dos_close(h);
    if (n != jnlentsize || std::memcmp(buf, jnlmagic, 8) != 0)
        return -2;
    uint32_t c = 0;
    for (int i = 0; i < 4; i++)
        c |= static_cast<uint32_t>(buf[8 + hiscrec_size + i]) << (8 * i);
    if (c != crc32of(buf, 8 + hiscrec_size) || !validrec(buf + 8))
        return -2;
    getrec(buf + 8, e);
    return 0;
}

void jnldrop(const char *id)
{
    char path[560];
    if (entpath(id, ".ent", path, sizeof path) == 0)
        dos_delete(path);
}

int jnlsetaside(const char *id, char *name, int size)
{
    char path[560];
    if (entpath(id, ".ent", path, sizeof path) != 0 || entpath(id, ".bad", name, size) != 0)
        return -1;
    return dos_rename_new(path, name);
}

int jnlmark(const unsigned char *image, int n, char (*ids)[jnlidsize], int count)
{
    static unsigned char buf[8 + 4 + nhisc * hiscrec_size + 4 + jnlmax * jnlidsize];
    int len = 0;
    std::memcpy(buf, aplmagic, 8);
    len = 8;
    for (int i = 0; i < 4; i++)
        buf[len++] = static_cast<unsigned char>(n >> (8 * i));
    std::memcpy(buf + len, image, n);
    len += n;
    for (int i = 0; i < 4; i++)
        buf[len++] = static_cast<unsigned char>(count >> (8 * i));
    for (int i = 0; i < count; i++) {
        int k = static_cast<int>(std::strlen(ids[i])) + 1;
        std::memcpy(buf + len, ids[i], k);
        len += k;
    }
    char path[560], why[96];
    if (jnlpath(aplnm, path, sizeof path) != 0)
        return -1;
    // Linked in whole, never renamed over: a kill leaves no temporary here.
    // One left from a merge that never renamed its table in is stale anyway.
    jnlunmark();
    return writenew(path, buf, len, why, sizeof why);
}

static int getint(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24; }

int jnlmarked(const unsigned char *image, int n, char (*ids)[jnlidsize], int max)
{
    static unsigned char buf[8 + 4 + nhisc * hiscrec_size + 4 + jnlmax * jnlidsize + 1];
    char path[560];
    if (jnlpath(aplnm, path, sizeof path) != 0)
        return 0;
    int h = dos_open(path, DOS_RDONLY | DOS_DENYNONE);
    if (h < 0)
        return 0;
    int len = 0, r;
    while (len < static_cast<int>(sizeof buf) && (r = dos_read(h, buf + len, sizeof buf - len)) > 0)
        len += r;
    dos_close(h);
    if (len < 12 || std::memcmp(buf, aplmagic, 8) != 0)
        return 0;
    int m = getint(buf + 8);
    if (m != n || 12 + m + 4 > len || std::memcmp(buf + 12, image, n) != 0)
        return 0; // hiscore.dat holds another table: that merge never landed
    int count = getint(buf + 12 + m), at = 12 + m + 4, k = 0;
    while (k < count && k < max && at < len) {
        int l = static_cast<int>(strnlen(reinterpret_cast<char *>(buf + at), len - at));
        if (at + l >= len || l >= jnlidsize)
            break;
        std::memcpy(ids[k++], buf + at, l + 1);
        at += l + 1;
    }
    return k;
}

void jnlunmark()
{
    char path[560];
    if (jnlpath(aplnm, path, sizeof path) == 0)
        dos_delete(path);
}
