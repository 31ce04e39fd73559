// Files replaced as a whole (the champions and the bulletins), through the
// DOS services: written into a new file of a unique name beside the target,
// committed and renamed over it, so that a failed write or a process that
// dies half-way leaves the old file whole. A folder that takes no new file:
// the old file is rewritten in place from one buffer, and its end cut only
// after the new bytes are in; a write that fails puts the old bytes back.
// Files that must never replace another (journal entries, damaged tables
// set aside) are made whole under a temporary name and linked in under
// their own.
#include <cstdio>
#include <cstring>

#include "champions/store.h"
#include "platform/pc.h"

// The folder part of `path`, up to and with its last slash ("" for none).
static void folderof(const char *path, char *dir, int size)
{
    const char *slash = std::strrchr(path, '/');
    int n = slash ? static_cast<int>(slash - path) + 1 : 0;
    if (n >= size)
        n = 0;
    std::memcpy(dir, path, n);
    dir[n] = 0;
}

// The old file's bytes, for putting them back; -1 when they do not fit.
static int readold(outfile *f)
{
    int h = dos_open(f->target, DOS_RDONLY | DOS_DENYNONE);
    if (h < 0)
        return -1;
    int n = dos_read(h, f->old, sizeof f->old);
    char more;
    if (n >= 0 && dos_read(h, &more, 1) != 0)
        n = -1;
    dos_close(h);
    return n;
}

// Keeps the first reason a file failed, for the sysop.
static void noteerror(outfile *f)
{
    if (!f->why[0])
        std::snprintf(f->why, sizeof f->why, "%s", dos_error_text());
}

static int openfailed(outfile *f, const char *why)
{
    if (why)
        std::snprintf(f->why, sizeof f->why, "%s", why);
    else
        noteerror(f);
    f->handle = -1;
    return -1;
}

int outopen(outfile *f, const char *dosname)
{
    f->handle = -1;
    f->direct = 0;
    f->failed = 0;
    f->len = 0;
    f->oldlen = 0;
    f->keep = 0;
    f->why[0] = 0;
    if (!dosname || !dosname[0]) {
        f->target[0] = 0;
        return openfailed(f, "no file name");
    }
    std::snprintf(f->target, sizeof f->target, "%s", dosname);
    if (dos_truename(dosname, f->target, sizeof f->target) != 0)
        return openfailed(f, "its folder does not exist");
    folderof(f->target, f->temp, sizeof f->temp);
    f->handle = dos_mktemp(f->temp, sizeof f->temp);
    if (f->handle >= 0)
        return 0;
    if (dos_error() != DOSERR_ACCESS_DENIED)
        return openfailed(f, nullptr);
    noteerror(f);
    // A folder that takes no new file: the old file, rewritten in place.
    f->oldlen = readold(f);
    if (f->oldlen < 0)
        return openfailed(f, nullptr);
    f->handle = dos_open(f->target, DOS_WRONLY | DOS_DENYNONE);
    if (f->handle < 0)
        return openfailed(f, nullptr);
    f->why[0] = 0;
    f->direct = 1;
    return 0;
}

// Writes n bytes at the handle's position; false when not all went.
static bool putall(int handle, const char *p, int n)
{
    while (n > 0) {
        int w = dos_write(handle, p, static_cast<unsigned>(n));
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

static void flushout(outfile *f)
{
    if (!f->failed && !putall(f->handle, f->buf, f->len)) {
        f->failed = 1;
        noteerror(f);
    }
    f->len = 0;
}

void outwrite(outfile *f, const void *p, int n)
{
    if (f->handle < 0)
        return;
    const char *s = static_cast<const char *>(p);
    while (n > 0) {
        if (f->len == static_cast<int>(sizeof f->buf)) {
            if (f->direct) {
                f->failed = 1; // in place, all of it goes in one write or none
                std::snprintf(f->why, sizeof f->why, "too long to be rewritten in place");
                return;
            }
            flushout(f);
        }
        int k = static_cast<int>(sizeof f->buf) - f->len;
        if (k > n)
            k = n;
        std::memcpy(f->buf + f->len, s, k);
        f->len += k;
        s += k;
        n -= k;
    }
}

void outtext(outfile *f, const char *s)
{
    static const char crlf[2] = {'\r', '\n'};
    while (*s) {
        const char *lf = std::strchr(s, '\n');
        int n = lf ? static_cast<int>(lf - s) : static_cast<int>(std::strlen(s));
        outwrite(f, s, n);
        if (!lf)
            break;
        outwrite(f, crlf, 2);
        s = lf + 1;
    }
}

// In place: the new bytes, then the end cut after them; on a failure the old
// bytes and their length again.
static int closedirect(outfile *f)
{
    if (!f->failed) {
        flushout(f);
        if (!f->failed && dos_write(f->handle, "", 0) == 0 && dos_commit(f->handle) == 0) {
            if (!f->keep)
                dos_close(f->handle);
            return 0;
        }
        noteerror(f);
        dos_lseek(f->handle, 0, DOS_SEEK_SET);
        putall(f->handle, f->old, f->oldlen);
        dos_write(f->handle, "", 0);
        dos_commit(f->handle);
    }
    dos_close(f->handle);
    return -1;
}

int outclose(outfile *f)
{
    if (f->handle < 0)
        return -1;
    int rc;
    if (f->direct) {
        rc = closedirect(f);
    } else {
        flushout(f);
        rc = !f->failed && dos_commit(f->handle) == 0 && dos_rename(f->temp, f->target) == 0 ? 0
                                                                                             : -1;
        if (rc != 0)
            noteerror(f);
        if (rc != 0 || !f->keep)
            dos_close(f->handle); // a temporary never renamed is gone with it
    }
    if (rc != 0 || !f->keep)
        f->handle = -1;
    return rc;
}

int writenew(const char *dosname, const void *p, int n, char *why, int whysize)
{
    char dir[512];
    why[0] = 0;
    if (dos_truename(dosname, dir, sizeof dir) != 0) {
        std::snprintf(why, whysize, "its folder does not exist");
        return -1;
    }
    char target[512];
    std::memcpy(target, dir, sizeof target);
    folderof(target, dir, sizeof dir);
    int h = dos_mktemp(dir, sizeof dir);
    if (h < 0) {
        std::snprintf(why, whysize, "%s", dos_error_text());
        return -1;
    }
    int rc = putall(h, static_cast<const char *>(p), n) && dos_commit(h) == 0 &&
                     dos_rename_new(dir, target) == 0
                 ? 0
                 : -1;
    if (rc != 0)
        std::snprintf(why, whysize, "%s", dos_error_text());
    dos_close(h); // not linked in: gone with its handle
    return rc;
}
