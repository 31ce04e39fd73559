/*
 * Gives the DOS file calls their working on host files. A name passes through resolve_dos_path to
 * become a host path, DosFiles::open turns that into a slot in the handle table, and read, write,
 * seek and close find the slot again through file(). Each slot can hold two descriptors, one for
 * data and one that carries the sharing locks for as long as the handle is open. Failures go
 * through fail(), which stores a DOS code for dos_error(). The dos_ functions at the end forward
 * to the machine's one DosFiles, except that console output goes through INT_DOS.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/machine_impl.h"
#include "platform/pc.h"

namespace pc {

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists_path(const std::string &p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Uses stat, which follows links, so a link to a folder can serve as a folder on the way.
bool is_dir(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folds only a to z; other bytes, accented letters included, must be equal. The loop stops at the
// end of the shorter string, so the last comparison is true only when both end together.
bool same_blind(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The entry of `dir` that matches `name` without regard to case; the first in
// byte order when there are several. Empty when none.
std::string find_blind(const std::string &dir, const std::string &name)
{
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string best;
    // readdir gives no fixed order, so the whole folder is read and the smallest match kept. With
    // README and readme both present, a search for Readme gives README, since R sorts before r.
    while (dirent *e = ::readdir(d)) {
        if (same_blind(e->d_name, name.c_str()) && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    ::closedir(d);
    return best;
}

// Lock bytes far beyond any data: who reads, who writes, who denies reading,
// who denies writing. Each open holds a shared lock on the bytes that apply to
// it; an open tests the bytes that would conflict with it.
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
enum LockByte { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };

// Probes with a write lock because it would clash with another open's shared lock, whereas a read
// lock would not. The kernel sets l_type to F_UNLCK when nothing stands in the way. Locks held
// through fd's own description don't count.
bool held_by_other(int fd, LockByte b)
{
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + b;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// A shared lock lets several opens hold the same byte at once, for example many readers on kReads.
// It needs a descriptor open for reading, which lock_fd is.
bool hold(int fd, LockByte b)
{
    struct flock fl{};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + b;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Takes the sharing locks of a new open, or returns false when an open that
// exists (in any process) conflicts with it.
bool take_share(int lock_fd, bool reads, bool writes, bool deny_read, bool deny_write)
{
    // The flock makes test and take one step between processes. Without it, two opens could both
    // find the bytes free and then both take locks that conflict.
    while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The test runs both ways: what this open wants against what others deny, and what it denies
    // against what others do. If another open holds kDeniesWrite, an open for writing is refused,
    // while a plain read passes.
    const bool conflict = (reads && held_by_other(lock_fd, kDeniesRead)) ||
                          (writes && held_by_other(lock_fd, kDeniesWrite)) ||
                          (deny_read && held_by_other(lock_fd, kReads)) ||
                          (deny_write && held_by_other(lock_fd, kWrites));
    if (!conflict) {
        if (reads)
            hold(lock_fd, kReads);
        if (writes)
            hold(lock_fd, kWrites);
        if (deny_read)
            hold(lock_fd, kDeniesRead);
        if (deny_write)
            hold(lock_fd, kDeniesWrite);
    }
    ::flock(lock_fd, LOCK_UN);
    return !conflict;
}

int dos_error_of(int err, const std::string &host)
{
    switch (err) {
    // ENOENT doesn't say which part is missing, so the folder is checked. For a/b/c.txt that is
    // a/b/; keeping the slash makes /x give the root rather than an empty name.
    case ENOENT: {
        const size_t slash = host.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
        return is_dir(dir) ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_FILES;
    default: return DOSERR_ACCESS_DENIED;
    }
}

} // namespace

int resolve_dos_path(const std::string &dos, std::string &host, bool &exists)
{
    // A null path given to open arrives here as an empty name.
    if (dos.empty()) {
        host.clear();
        exists = false;
        return DOSERR_FILE_NOT_FOUND;
    }
    if (exists_path(dos)) {
        host = dos;
        exists = true;
        return 0;
    }
    std::vector<std::string> parts;
    std::string cur;
    for (char c : dos) {
        if (c == '/' || c == '\\') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    std::string path = (dos[0] == '/' || dos[0] == '\\') ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string name = parts[i];
        // An exact match wins over one that differs in case, so the folder is searched only when
        // the exact name is absent.
        if (name != "." && name != ".." && !exists_path(path + name)) {
            const std::string found = find_blind(path, name);
            if (!found.empty())
                name = found;
            else if (!last)
                return DOSERR_PATH_NOT_FOUND;
        }
        path += name;
        if (!last) {
            if (!is_dir(path))
                return DOSERR_PATH_NOT_FOUND;
            path += '/';
        }
    }
    // A missing last component still returns 0 with exists false, which lets open create the file
    // under the name as given.
    host = path;
    exists = exists_path(path);
    return 0;
}

DosFiles::~DosFiles()
{
    // close() on a slot that isn't open just fails, so the loop needs no check of its own.
    for (int h = kFirstHandle; h < kHandles; ++h)
        close(h);
}

// Returns -1 so that callers can pass the failure straight on. A later success doesn't reset
// error_.
int DosFiles::fail(int code)
{
    error_ = code;
    return -1;
}

// Handles 0 to 4 have no slot and give null here, so callers must deal with the standard handles
// first.
DosFiles::Handle *DosFiles::file(int handle)
{
    if (handle < kFirstHandle || handle >= kHandles || handles_[handle].fd < 0)
        return nullptr;
    return &handles_[handle];
}

int DosFiles::open(const char *path, unsigned mode, bool create)
{
    // The lowest free slot is taken, so a closed handle's number is soon used again.
    int slot = kFirstHandle;
    while (slot < kHandles && handles_[slot].fd >= 0)
        ++slot;
    if (slot == kHandles)
        return fail(DOSERR_TOO_MANY_FILES);

    std::string host;
    bool exists = false;
    if (int err = resolve_dos_path(path ? path : "", host, exists))
        return fail(err);
    if (!exists && !create)
        return fail(DOSERR_FILE_NOT_FOUND);
    if (exists && is_dir(host))
        return fail(DOSERR_ACCESS_DENIED);

    // The low three bits of mode hold the access and bits 4 to 6 the sharing mode.
    unsigned access = mode & 0x07;
    if (create && access == DOS_RDONLY)
        access = DOS_RDWR; // a created file is open for reading and writing
    if (access > DOS_RDWR)
        return fail(DOSERR_ACCESS_DENIED);
    const bool reads = access != DOS_WRONLY, writes = access != DOS_RDONLY;
    const unsigned share = mode & 0x70;
    const bool deny_read = share == DOS_DENYRW || share == DOS_DENYRD;
    const bool deny_write = share == DOS_DENYRW || share == DOS_DENYWR;

    // O_TRUNC is left out on purpose: an existing file must keep its contents if the sharing check
    // then refuses the open. The ftruncate below empties it once the locks are held.
    int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (create)
        flags |= O_CREAT;
    const int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0)
        return fail(dos_error_of(errno, host));
    // The sharing locks live on a read-only description of their own, so that
    // a write-only handle can hold them too.
    const int lock_fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock_fd >= 0 && !take_share(lock_fd, reads, writes, deny_read, deny_write)) {
        ::close(lock_fd);
        ::close(fd);
        return fail(DOSERR_SHARING);
    }
    if (create && ::ftruncate(fd, 0) != 0) {
        // errno is saved first because the close calls may change it.
        const int err = errno;
        if (lock_fd >= 0)
            ::close(lock_fd);
        ::close(fd);
        return fail(dos_error_of(err, host));
    }
    handles_[slot] = Handle{fd, lock_fd};
    return slot;
}

int DosFiles::read(int handle, void *buf, unsigned n)
{
    if (handle == 0 || handle == 3 || handle == 4)
        return 0; // the standard input is the BIOS keyboard's; AUX and PRN give nothing
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    ssize_t got;
    while ((got = ::read(f->fd, buf, n)) < 0 && errno == EINTR) {
    }
    return got < 0 ? fail(DOSERR_ACCESS_DENIED) : static_cast<int>(got);
}

int DosFiles::write(int handle, const void *buf, unsigned n)
{
    if (handle == 3 || handle == 4)
        return static_cast<int>(n); // AUX and PRN are not connected
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    // With the position at 40 in a file of 100 bytes, this leaves 40 bytes.
    if (n == 0) { // as DOS: a write of nothing sets the file's end here
        const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
        return at < 0 || ::ftruncate(f->fd, at) != 0 ? fail(DOSERR_ACCESS_DENIED) : 0;
    }
    const char *p = static_cast<const char *>(buf);
    unsigned done = 0;
    while (done < n) {
        const ssize_t put = ::write(f->fd, p + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        // An error after part of the data went out returns the count so far; only a failure before
        // the first byte gives -1.
        if (put <= 0)
            return done ? static_cast<int>(done) : fail(DOSERR_ACCESS_DENIED);
        done += static_cast<unsigned>(put);
    }
    return static_cast<int>(done);
}

long DosFiles::seek(int handle, long offset, int whence)
{
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    // An unknown whence counts from the start of the file.
    const int w = whence == DOS_SEEK_CUR ? SEEK_CUR : whence == DOS_SEEK_END ? SEEK_END : SEEK_SET;
    const off_t at = ::lseek(f->fd, offset, w);
    return at < 0 ? fail(DOSERR_ACCESS_DENIED) : static_cast<long>(at);
}

int DosFiles::close(int handle)
{
    // The standard handles report success and stay usable.
    if (handle >= 0 && handle < kFirstHandle)
        return 0;
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    // Closing the lock descriptor releases its locks, as they belong to that open description.
    if (f->lock_fd >= 0)
        ::close(f->lock_fd);
    ::close(f->fd);
    *f = Handle{};
    return 0;
}

} // namespace pc

// ---- pc.h: files ----------------------------------------------------------

using pc::machine;

int dos_open(const char *path, unsigned mode) { return machine().files.open(path, mode, false); }
int dos_creat(const char *path, unsigned mode) { return machine().files.open(path, mode, true); }
int dos_read(int handle, void *buf, unsigned n) { return machine().files.read(handle, buf, n); }

int dos_write(int handle, const void *buf, unsigned n)
{
    // DosFiles has no slot for handles 1 and 2 and would refuse them.
    if (handle == 1 || handle == 2) { // the console device, through DOS and its hooks
        REGS r{};
        r.h.ah = DOS_WRITE_HANDLE;
        r.x.bx = static_cast<uint16_t>(handle);
        r.x.cx = static_cast<uint16_t>(n);
        r.ptr = buf;
        int86(INT_DOS, &r, &r);
        return r.x.cflag ? -1 : r.x.ax;
    }
    return machine().files.write(handle, buf, n);
}

long dos_lseek(int handle, long offset, int whence)
{
    return machine().files.seek(handle, offset, whence);
}
int dos_close(int handle) { return machine().files.close(handle); }
int dos_error() { return machine().files.error(); }

// Returns -1 for a null or unresolved path, or when out is too small: a path of 10 characters
// needs a size of 11. dos_error() isn't updated.
int dos_resolve(const char *path, char *out, size_t size)
{
    std::string host;
    bool exists = false;
    if (!path || pc::resolve_dos_path(path, host, exists) != 0 || host.size() + 1 > size)
        return -1;
    std::memcpy(out, host.c_str(), host.size() + 1);
    return 0;
}
