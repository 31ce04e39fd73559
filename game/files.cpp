// Files replaced as a whole (the champions and the bulletins): written
// beside the target under a temporary name and renamed over it, so that a
// failed write or a process that dies half-way leaves the old file whole.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/stkr.h"
#include "platform/pc.h"

// Follows symbolic links so that replacing the file keeps the link.
static int followlinks(char *path, int size)
{
    for (int depth = 0; depth < 16; depth++) {
        struct stat st;
        // A path that cannot be examined counts as the end of the chain: a new file, or a link to
        // a target not made yet, still gives a usable name.
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        char target[512];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n <= 0)
            return -1;
        // readlink adds no NUL itself, so one byte of target was held back for it.
        target[n] = 0;
        if (target[0] == '/') {
            if (n >= size)
                return -1;
            std::memcpy(path, target, n + 1);
            continue;
        }
        // A relative target counts from the link's own folder: /a/b/link pointing to ../c keeps
        // the 5 characters of /a/b/ and becomes /a/b/../c.
        char *slash = std::strrchr(path, '/');
        int dirlen = slash ? static_cast<int>(slash - path) + 1 : 0;
        if (dirlen + n >= size)
            return -1;
        std::memmove(path + dirlen, target, n + 1);
    }
    return -1; // a loop of links
}

int hostpath(const char *dosname, char *out, int size)
{
    if (!dosname || !dosname[0])
        return -1;
    if (dos_resolve(dosname, out, size) != 0)
        return -1;
    return followlinks(out, size);
}

static mode_t newfilemode()
{
    // The mask can only be read by setting another, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int outopen(outfile *f, const char *dosname)
{
    char host[sizeof f->target];
    f->fd = -1;
    if (hostpath(dosname, host, sizeof host) != 0)
        return -1;
    return outopenhost(f, host);
}

int outopenhost(outfile *f, const char *host)
{
    // Every failing exit leaves fd at -1, which outwrite and outclose test.
    f->fd = -1;
    f->direct = 0;
    f->failed = 0;
    f->len = 0;
    f->temp[0] = 0;
    if (std::strlen(host) >= sizeof f->target)
        return -1;
    std::strcpy(f->target, host);
    struct stat st;
    bool exists = stat(f->target, &st) == 0;
    // Renaming over a device or folder must not be tried, so only a regular file may be replaced.
    if (exists && !S_ISREG(st.st_mode))
        return -1;
    // The temporary name lies in the target's folder because rename works only within one file
    // system.
    std::snprintf(f->temp, sizeof f->temp, "%s.XXXXXX", f->target);
    f->fd = mkostemp(f->temp, O_CLOEXEC);
    if (f->fd >= 0) {
        // mkostemp creates the file as 0600, so the old file's permissions, or the usual ones for
        // a new file, are set here.
        fchmod(f->fd, exists ? (st.st_mode & 07777) : newfilemode());
        return 0;
    }
    // A folder that takes no new file: write the old file in place.
    f->temp[0] = 0;
    // errno is still the one from mkostemp; no call may come between. This path empties the old
    // file on opening.
    if (exists && (errno == EACCES || errno == EPERM)) {
        f->fd = open(f->target, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (f->fd >= 0) {
            f->direct = 1;
            return 0;
        }
    }
    return -1;
}

static void flushout(outfile *f)
{
    const char *p = f->buf;
    int n = f->len;
    // Pending bytes are given up even when the write fails; failed keeps the fact for outclose.
    f->len = 0;
    while (n > 0 && !f->failed) {
        ssize_t w = write(f->fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            f->failed = 1;
            break;
        }
        p += w;
        n -= static_cast<int>(w);
    }
}

void outwrite(outfile *f, const void *p, int n)
{
    if (f->fd < 0)
        return;
    const char *s = static_cast<const char *>(p);
    while (n > 0) {
        if (f->len == static_cast<int>(sizeof f->buf))
            flushout(f);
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
        // Text without a final line feed gets no CR LF added.
        if (!lf)
            break;
        outwrite(f, crlf, 2);
        s = lf + 1;
    }
}

int outclose(outfile *f)
{
    if (f->fd < 0)
        return -1;
    flushout(f);
    // The data must reach the disk before the rename makes it the target.
    if (!f->direct && !f->failed && fsync(f->fd) != 0)
        f->failed = 1;
    if (close(f->fd) != 0)
        f->failed = 1;
    f->fd = -1;
    if (f->direct)
        return f->failed ? -1 : 0;
    if (!f->failed && rename(f->temp, f->target) == 0)
        return 0;
    unlink(f->temp);
    return -1;
}
