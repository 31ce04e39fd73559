#include "platform/services/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files/fault.h"
#include "platform/files/files.h"
#include "platform/pc.h"

namespace pc {

namespace {

bool exists_path(const std::string &p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
// A temporary file holds kTempAlive while its handle is open.
enum LockByte { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3, kTempAlive = 4 };

// Another handle's sharing lock on byte `b`. A lock that reaches beyond the
// sharing bytes (a whole-file lock of another tool: lockf, fcntl, flock as NFS
// makes it) is no DOS sharing mode, and excludes nobody.
bool held_by_other(int fd, off_t byte)
{
    files::LockRange held;
    return files::conflicting_lock(fd, byte, 1, files::Lock::exclusive, held) &&
           held.start >= kLockBase && held.len > 0 && held.start + held.len <= kLockBase + 8;
}

bool held_by_other(int fd, LockByte b) { return held_by_other(fd, kLockBase + b); }

bool hold(int fd, LockByte b)
{
    return files::try_lock(fd, kLockBase + b, 1, files::Lock::shared).ok();
}

// The sharing check itself is one process at a time: a write lock on a byte
// of its own, tried for a bounded time (a write lock needs a descriptor open
// for writing: `check_fd`, or none for a file nobody may write, which is
// then checked without it). A holder that never lets go costs at most
// kShareWaitMs, and a hang-up or terminating signal ends the wait at once.
// No flock(): NFS turns it into a lock on every byte, which a node saving the
// champions holds.
constexpr off_t kShareCheck = kLockBase + 5;
constexpr std::chrono::milliseconds kShareWaitMs{1000};

bool take_check_lock(int fd)
{
    if (fd < 0)
        return false;
    if (files::try_lock(fd, kShareCheck, 1, files::Lock::exclusive))
        return true;
    // Another tool's lock over every byte: no check is running, none to wait for.
    if (!held_by_other(fd, kShareCheck))
        return false;
    return files::lock_within(fd, kShareCheck, 1, files::Lock::exclusive, kShareWaitMs).ok();
}

// Takes the sharing locks of a new open, or returns false when an open that
// exists (in any process) conflicts with it.
bool take_share(int lock_fd, int check_fd, bool reads, bool writes, bool deny_read, bool deny_write)
{
    const bool checking = take_check_lock(check_fd);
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
    if (checking)
        files::unlock(check_fd, kShareCheck, 1);
    return !conflict;
}

int dos_error_of(int err, const std::string &host)
{
    switch (err) {
    case ENOENT: {
        const size_t slash = host.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
        return is_dir(dir) ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP: return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_FILES;
    default: return DOSERR_ACCESS_DENIED;
    }
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Temporary files are named ".stk-tmp-<pid>-<n>" in their folder, as the
// file layer's are: its sweep removes those a dead process left.
constexpr char kTempPrefix[] = ".stk-tmp-";

void sweep_temps(const std::string &dir) { files::sweep_temps(dir); }

void fsync_folder(const std::string &dir) { files::sync_folder(dir); }

} // namespace

int true_dos_path(const std::string &dos, std::string &host, bool &exists)
{
    if (int err = resolve_dos_path(dos, host, exists))
        return err;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        char target[4096];
        const ssize_t n = ::readlink(host.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return DOSERR_PATH_NOT_FOUND;
        target[n] = 0;
        host = target[0] == '/' ? std::string(target) : folder_of(host) + target;
        exists = exists_path(host);
    }
    return DOSERR_PATH_NOT_FOUND; // a loop of links
}

int resolve_dos_path(const std::string &dos, std::string &host, bool &exists)
{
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
    host = path;
    exists = exists_path(path);
    return 0;
}

DosFiles::~DosFiles()
{
    for (int h = kFirstHandle; h < kHandles; ++h)
        close(h);
}

// A write past the file size limit fails with EFBIG like any other write,
// instead of ending the process.
DosFiles::DosFiles() { ::signal(SIGXFSZ, SIG_IGN); }

int DosFiles::fail(int code)
{
    error_ = code;
    host_errno_ = errno;
    reason_.clear();
    return -1;
}

// The host's errno `err`, taken at the failure (before the lookup below can
// change errno), and its DOS error for `host`.
int DosFiles::fail_host(int err, const std::string &host)
{
    const int code = dos_error_of(err, host);
    errno = err;
    return fail(code);
}

int DosFiles::fail(int code, const std::string &reason)
{
    fail(code);
    reason_ = reason;
    return -1;
}

const char *DosFiles::error_text() const
{
    switch (error_) {
    case DOSERR_NONE: return "no error";
    case DOSERR_BAD_HANDLE: return "not an open file";
    case DOSERR_TOO_MANY_FILES:
        return host_errno_ ? std::strerror(host_errno_) : "too many open files";
    case DOSERR_SHARING: return "opened by another process in a mode that excludes this one";
    case DOSERR_LOCK: return "locked by another process";
    case DOSERR_FILE_NOT_FOUND: return "no such file";
    case DOSERR_PATH_NOT_FOUND:
        return host_errno_ && host_errno_ != ENOENT ? std::strerror(host_errno_) : "no such folder";
    default:
        if (!reason_.empty())
            return reason_.c_str();
        return host_errno_ ? std::strerror(host_errno_) : "access denied";
    }
}

DosFiles::Handle *DosFiles::file(int handle)
{
    if (handle < kFirstHandle || handle >= kHandles || handles_[handle].fd < 0)
        return nullptr;
    return &handles_[handle];
}

int DosFiles::slot()
{
    int h = kFirstHandle;
    while (h < kHandles && handles_[h].fd >= 0)
        ++h;
    return h == kHandles ? fail(DOSERR_TOO_MANY_FILES) : h;
}

namespace {

struct Access {
    bool reads, writes, deny_read, deny_write;
    int flags;
};

Access access_of(unsigned mode)
{
    const unsigned access = mode & 0x07;
    const unsigned share = mode & 0x70;
    Access a;
    a.reads = access != DOS_WRONLY;
    a.writes = access != DOS_RDONLY;
    a.deny_read = share == DOS_DENYRW || share == DOS_DENYRD;
    a.deny_write = share == DOS_DENYRW || share == DOS_DENYWR;
    a.flags = O_CLOEXEC | (a.reads && a.writes ? O_RDWR : a.writes ? O_WRONLY : O_RDONLY);
    return a;
}

// Opens `host` as `mode` asks, with its sharing locks: the file and the lock
// descriptors, or a DOS error with the file layer's reason in `why`.
int open_shared(const std::string &host, unsigned mode, bool create, int &fd, int &lock_fd,
                std::string &why)
{
    const Access a = access_of(mode);
    files::Mode m;
    m.read = a.reads;
    m.write = a.writes;
    m.create = create;
    files::Fd file;
    const files::Status opened = files::open_file(host, m, file);
    if (!opened) {
        why = opened.reason();
        const int code = dos_error_of(opened.error, host);
        errno = opened.error; // the open's, whatever the lookup did to it
        return code;
    }
    // The sharing locks live on a read-only description of their own, so that
    // a write-only handle can hold them too.
    files::Fd locks, check;
    files::open_file(host, files::Mode::reading(), locks);
    if (!a.writes)
        files::open_file(host, files::Mode::read_write(), check);
    const int check_fd = a.writes ? file.get() : check.get();
    const bool shared =
        !locks || take_share(locks.get(), check_fd, a.reads, a.writes, a.deny_read, a.deny_write);
    if (!shared) {
        why.clear();
        return DOSERR_SHARING;
    }
    fd = file.release();
    lock_fd = locks.release();
    return 0;
}

} // namespace

int DosFiles::open(const char *path, unsigned mode, bool create)
{
    const int h = slot();
    if (h < 0)
        return -1;
    std::string host;
    bool exists = false;
    if (int err = resolve_dos_path(path ? path : "", host, exists))
        return fail(err);
    struct stat st;
    if (exists && ::stat(host.c_str(), &st) != 0)
        exists = false; // a link to a file not made yet
    if (!exists && !create)
        return fail(DOSERR_FILE_NOT_FOUND);
    if (create && (mode & 0x07) == DOS_RDONLY)
        mode = (mode & ~0x07u) | DOS_RDWR; // a created file is open for reading and writing
    if ((mode & 0x07) > DOS_RDWR)
        return fail(DOSERR_ACCESS_DENIED);
    int fd = -1, lock_fd = -1;
    std::string why;
    if (int err = open_shared(host, mode, create, fd, lock_fd, why))
        return fail(err, why);
    handles_[h] = Handle{fd, lock_fd, mode, host, false};
    return h;
}

// Moves the handle to the file its name holds now. False when that cannot
// be opened as the handle was.
bool DosFiles::reopen(Handle &h)
{
    int fd = -1, lock_fd = -1;
    std::string why;
    if (open_shared(h.path, h.mode, false, fd, lock_fd, why) != 0)
        return false;
    if (h.lock_fd >= 0)
        ::close(h.lock_fd);
    ::close(h.fd);
    h.fd = fd;
    h.lock_fd = lock_fd;
    return true;
}

namespace {

// True when `path` names another file than the one `fd` is open on.
bool renamed_over(int fd, const std::string &path)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           (held.st_ino != named.st_ino || held.st_dev != named.st_dev);
}

} // namespace

int DosFiles::lock(int handle, long offset, long len)
{
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    if ((f->mode & 0x07) == DOS_RDONLY || offset < 0 || len <= 0)
        return fail(DOSERR_ACCESS_DENIED);
    for (int moves = 0; moves < 16; ++moves) {
        const files::Status s = files::try_lock(f->fd, offset, len, files::Lock::exclusive);
        const bool got = s.ok();
        const int err = s.error;
        // Renamed over (while this handle waited, or by a tool that still
        // holds the old file): the lock guards a file nobody reads again.
        if (!f->unnamed && renamed_over(f->fd, f->path)) {
            if (!reopen(*f))
                return fail(DOSERR_LOCK);
            continue;
        }
        if (got)
            return 0;
        errno = err;
        return fail(err == EAGAIN || err == EACCES ? DOSERR_LOCK : DOSERR_ACCESS_DENIED);
    }
    return fail(DOSERR_LOCK);
}

int DosFiles::unlock(int handle, long offset, long len)
{
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    return files::unlock(f->fd, offset, len).ok() ? 0 : fail(DOSERR_LOCK);
}

int DosFiles::create_temp(const char *dir, std::string &name)
{
    const int h = slot();
    if (h < 0)
        return -1;
    std::string folder;
    bool exists = false;
    if (int err = true_dos_path(dir && dir[0] ? dir : ".", folder, exists))
        return fail(err);
    if (!is_dir(folder))
        return fail(DOSERR_PATH_NOT_FOUND);
    if (folder.back() != '/')
        folder += '/';
    sweep_temps(folder);
    // No name while it is written: a process killed meanwhile leaves nothing.
    // The name is given through /proc, so without it the file is named now.
    int fd = ::access("/proc/self/fd", X_OK) == 0
                 ? files::seam_call(
                       "open",
                       [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); })
                 : -1;
    bool unnamed = fd >= 0;
    std::string path;
    for (int tries = 0; tries < 1000; ++tries) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "%s%ld-%u", kTempPrefix, static_cast<long>(::getpid()),
                      temps_++);
        path = folder + leaf;
        if (unnamed) {
            if (!exists_path(path))
                break;
            continue;
        }
        // A file system without unnamed files: a named one, swept once its
        // process is gone.
        fd = files::seam_call("open", [&] {
            return ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        });
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail_host(errno, path);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + kTempAlive;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    handles_[h] = Handle{fd, -1, DOS_RDWR, path, unnamed};
    handles_[h].temp = true;
    name = path;
    return h;
}

int DosFiles::commit(int handle)
{
    Handle *f = file(handle);
    if (!f)
        return handle >= 0 && handle < kFirstHandle ? 0 : fail(DOSERR_BAD_HANDLE);
    const files::Status s = files::sync_file(f->fd);
    errno = s.error;
    return s ? 0 : fail(DOSERR_ACCESS_DENIED);
}

// Gives an unnamed temporary a name in its folder.
int DosFiles::name_temp(Handle &h)
{
    const std::string folder = folder_of(h.path);
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", h.fd);
    for (int tries = 0; tries < 1000; ++tries) {
        if (files::seam_call("link", [&] {
                return ::linkat(AT_FDCWD, proc, AT_FDCWD, h.path.c_str(), AT_SYMLINK_FOLLOW);
            }) == 0) {
            h.unnamed = false;
            return 0;
        }
        if (errno != EEXIST)
            return dos_error_of(errno, h.path);
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "%s%ld-%u", kTempPrefix, static_cast<long>(::getpid()),
                      temps_++);
        h.path = folder + leaf;
    }
    return DOSERR_ACCESS_DENIED;
}

DosFiles::Handle *DosFiles::open_temp(const std::string &path)
{
    Handle *temp = nullptr;
    for (int h = kFirstHandle; h < kHandles; ++h)
        if (handles_[h].fd >= 0 && handles_[h].temp && handles_[h].path == path)
            temp = &handles_[h];
    return temp;
}

// A temporary renamed in is an ordinary file under its new name.
void DosFiles::temp_renamed(Handle *temp, const std::string &to)
{
    if (!temp)
        return;
    temp->path = to;
    temp->unnamed = false;
    temp->temp = false;
}

int DosFiles::rename(const char *from, const char *to)
{
    std::string src, dst;
    bool src_exists = false, dst_exists = false;
    if (int err = resolve_dos_path(from ? from : "", src, src_exists))
        return fail(err);
    if (int err = true_dos_path(to ? to : "", dst, dst_exists))
        return fail(err);
    Handle *temp = open_temp(src);
    if (!temp && !src_exists)
        return fail(DOSERR_FILE_NOT_FOUND);
    struct stat st;
    if (dst_exists && (::stat(dst.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        return fail(DOSERR_ACCESS_DENIED);
    if (temp) {
        if (dst_exists)
            ::fchmod(temp->fd, st.st_mode & 07777);
        if (temp->unnamed) {
            if (int err = name_temp(*temp))
                return fail(err);
            temp->unnamed = true; // until the rename below has moved it
        }
        src = temp->path;
    }
    if (files::seam_call("rename", [&] { return ::rename(src.c_str(), dst.c_str()); }) != 0) {
        const int err = errno;
        if (temp && temp->unnamed)
            ::unlink(src.c_str()); // back to no name
        return fail_host(err, dst);
    }
    temp_renamed(temp, dst);
    // The rename is done whatever this says: reporting a failure now would
    // have the program write its data a second time.
    fsync_folder(folder_of(dst));
    return 0;
}

int DosFiles::rename_new(const char *from, const char *to)
{
    std::string src, dst;
    bool src_exists = false, dst_exists = false;
    if (int err = resolve_dos_path(from ? from : "", src, src_exists))
        return fail(err);
    if (int err = true_dos_path(to ? to : "", dst, dst_exists))
        return fail(err);
    if (dst_exists) {
        errno = EEXIST;
        return fail(DOSERR_ACCESS_DENIED);
    }
    Handle *temp = open_temp(src);
    if (!temp && !src_exists)
        return fail(DOSERR_FILE_NOT_FOUND);
    bool linked;
    if (temp && temp->unnamed) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", temp->fd);
        linked = files::seam_call("link", [&] {
                     return ::linkat(AT_FDCWD, proc, AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW);
                 }) == 0;
    } else {
        linked = files::seam_call("link", [&] { return ::link(src.c_str(), dst.c_str()); }) == 0;
        if (linked)
            ::unlink(src.c_str());
    }
    if (!linked)
        return fail_host(errno, dst);
    temp_renamed(temp, dst);
    fsync_folder(folder_of(dst));
    return 0;
}

int DosFiles::mkdir(const char *path)
{
    std::string host;
    bool exists = false;
    if (int err = resolve_dos_path(path ? path : "", host, exists))
        return fail(err);
    if (exists) {
        errno = EEXIST;
        return fail(DOSERR_ACCESS_DENIED);
    }
    if (files::seam_call("mkdir", [&] { return ::mkdir(host.c_str(), 0777); }) != 0)
        return fail_host(errno, host);
    fsync_folder(folder_of(host));
    return 0;
}

int DosFiles::remove(const char *path)
{
    std::string host;
    bool exists = false;
    if (int err = resolve_dos_path(path ? path : "", host, exists))
        return fail(err);
    if (!exists)
        return fail(DOSERR_FILE_NOT_FOUND);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return fail(DOSERR_ACCESS_DENIED);
    }
    return files::remove_file(host).ok() ? 0 : fail_host(errno, host);
}

int DosFiles::find_first(const char *pattern, std::string &name)
{
    found_.clear();
    next_found_ = 0;
    const std::string p = pattern ? pattern : "";
    const size_t slash = p.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string host;
    bool exists = false;
    if (int err = true_dos_path(dir, host, exists))
        return fail(err);
    std::vector<std::string> names;
    if (const files::Status s = files::list_folder(host, names); !s) {
        errno = s.error;
        return fail_host(s.error, host + "/");
    }
    for (const std::string &name : names)
        if (name[0] != '.' && ::fnmatch(leaf.c_str(), name.c_str(), 0) == 0)
            found_.push_back(name);
    return find_next(name);
}

int DosFiles::find_next(std::string &name)
{
    if (next_found_ >= found_.size()) {
        errno = ENOENT;
        return fail(DOSERR_NO_MORE_FILES);
    }
    name = found_[next_found_++];
    return 0;
}

int DosFiles::read(int handle, void *buf, unsigned n)
{
    if (handle == 0 || handle == 3 || handle == 4)
        return 0; // the standard input is the BIOS keyboard's; AUX and PRN give nothing
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    ssize_t got;
    while ((got = files::seam_call("read", [&] { return ::read(f->fd, buf, n); })) < 0 &&
           errno == EINTR) {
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
    if (n == 0) { // as DOS: a write of nothing sets the file's end here
        const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
        return at < 0 || !files::truncate_at(f->fd, at) ? fail(DOSERR_ACCESS_DENIED) : 0;
    }
    const char *p = static_cast<const char *>(buf);
    unsigned done = 0;
    while (done < n) {
        const ssize_t put =
            files::seam_call("write", [&] { return ::write(f->fd, p + done, n - done); });
        if (put < 0 && errno == EINTR)
            continue;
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
    const int w = whence == DOS_SEEK_CUR ? SEEK_CUR : whence == DOS_SEEK_END ? SEEK_END : SEEK_SET;
    const off_t at = files::seam_call("lseek", [&] { return ::lseek(f->fd, offset, w); });
    return at < 0 ? fail(DOSERR_ACCESS_DENIED) : static_cast<long>(at);
}

int DosFiles::close(int handle)
{
    if (handle >= 0 && handle < kFirstHandle)
        return 0;
    Handle *f = file(handle);
    if (!f)
        return fail(DOSERR_BAD_HANDLE);
    if (f->temp && !f->unnamed)
        ::unlink(f->path.c_str()); // a temporary never renamed into place
    if (f->lock_fd >= 0)
        ::close(f->lock_fd);
    ::close(f->fd);
    *f = Handle{};
    return 0;
}

} // namespace pc

// ---- pc.h: path names ------------------------------------------------------

int dos_resolve(const char *path, char *out, size_t size)
{
    std::string host;
    bool exists = false;
    if (!path || pc::resolve_dos_path(path, host, exists) != 0 || host.size() + 1 > size)
        return -1;
    std::memcpy(out, host.c_str(), host.size() + 1);
    return 0;
}

int dos_truename(const char *path, char *out, size_t size)
{
    std::string host;
    bool exists = false;
    if (!path || pc::true_dos_path(path, host, exists) != 0 || host.size() + 1 > size)
        return -1;
    std::memcpy(out, host.c_str(), host.size() + 1);
    return 0;
}

int dos_getcwd(char *out, size_t size)
{
    if (!out || size == 0 || !::getcwd(out, size))
        return -1;
    return 0;
}

int dos_getattr(const char *path)
{
    std::string host;
    bool exists = false;
    struct stat st;
    if (!path || pc::resolve_dos_path(path, host, exists) != 0 || !exists ||
        ::stat(host.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return DOS_ATTR_DIR;
    if (!S_ISREG(st.st_mode))
        return DOS_ATTR_DEVICE;
    return ::access(host.c_str(), W_OK) == 0 ? 0 : DOS_ATTR_RDONLY;
}

unsigned long dos_getpsp() { return static_cast<unsigned long>(::getpid()); }
