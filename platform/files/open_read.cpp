// Opening a regular file without ever blocking, reading it within a limit,
// writing it whole, syncing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/files.h"
#include "platform/files/internal.h"
#include "platform/files/syscalls.h"

namespace files {

namespace {

int open_flags(const Mode &m)
{
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= m.read && m.write ? O_RDWR : m.write ? O_WRONLY : O_RDONLY;
    if (m.create)
        flags |= O_CREAT | (m.exclusive ? O_EXCL : 0);
    if (m.append)
        flags |= O_APPEND;
    if (m.truncate)
        flags |= O_TRUNC;
    if (!m.follow_links)
        flags |= O_NOFOLLOW;
    return flags;
}

// Why an open failed: what the name holds when that is the cause (a FIFO
// without a reader, a socket, a link refused), else the errno of the open.
Status open_failure(const std::string &path, int err, const Mode &mode)
{
    const bool follow = mode.follow_links;
    if (err == EISDIR)
        return refused(Kind::directory);
    if (mode.regular_only && (err == ENXIO || err == ELOOP || err == ENODEV)) {
        struct stat st;
        const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc == 0 && !S_ISREG(st.st_mode))
            return refused(kind_of_mode(st.st_mode));
    }
    return Status::failed(err);
}

// The descriptor back to blocking reads and writes (a regular file's never
// wait anyway; this keeps what the caller does with it ordinary). F_SETFL
// takes only the status flags of `flags`, so no F_GETFL is needed.
Status clear_nonblock(int fd, int flags)
{
    if (sys::call("fcntl", [&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) < 0)
        return Status::failed(errno);
    return {};
}

} // namespace

Status open_file(const std::string &path, Mode mode, Fd &out)
{
    const int flags = open_flags(mode);
    Fd fd(sys::call("open", [&] { return ::open(path.c_str(), flags, mode.perms); }));
    if (!fd)
        return open_failure(path, errno, mode);
    struct stat st;
    if (sys::call("fstat", [&] { return ::fstat(fd.get(), &st); }) != 0)
        return Status::failed(errno);
    const bool other_taken = !mode.regular_only && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
    if (!S_ISREG(st.st_mode) && !other_taken)
        return refused(kind_of_mode(st.st_mode));
    if (S_ISREG(st.st_mode)) {
        if (Status s = clear_nonblock(fd.get(), flags); !s)
            return s;
    }
    out = std::move(fd);
    return {};
}

Status read_some(int fd, void *buf, size_t n, size_t &got)
{
    got = 0;
    for (;;) {
        const ssize_t r = sys::call("read", [&] { return ::read(fd, buf, n); });
        if (r >= 0) {
            got = static_cast<size_t>(r);
            return {};
        }
        if (errno != EINTR || wait_should_end())
            return Status::failed(errno);
    }
}

Status read_capped(int fd, std::string &bytes, size_t limit)
{
    bytes.clear();
    char buf[8192];
    for (;;) {
        const size_t room = limit - bytes.size() + 1; // one byte past tells "more"
        size_t got = 0;
        if (Status s = read_some(fd, buf, room < sizeof buf ? room : sizeof buf, got); !s)
            return s;
        if (got == 0)
            return {};
        bytes.append(buf, got);
        if (bytes.size() > limit) {
            bytes.resize(limit);
            Status s = Status::failed(EFBIG);
            s.limit = limit;
            return s;
        }
    }
}

Status read_file(const std::string &path, std::string &bytes, size_t limit, Mode mode)
{
    bytes.clear();
    Fd fd;
    if (Status s = open_file(path, mode, fd); !s)
        return s;
    return read_capped(fd.get(), bytes, limit);
}

Status write_all(int fd, const void *p, size_t n)
{
    const char *at = static_cast<const char *>(p);
    while (n > 0) {
        const ssize_t w = sys::call("write", [&] { return ::write(fd, at, n); });
        if (w < 0 && errno == EINTR && !wait_should_end())
            continue;
        if (w < 0)
            return Status::failed(errno);
        if (w == 0)
            return Status::failed(ENOSPC);
        at += w;
        n -= static_cast<size_t>(w);
    }
    return {};
}

Status write_all(int fd, const std::string &bytes)
{
    return write_all(fd, bytes.data(), bytes.size());
}

Status seek(int fd, off_t offset, int whence, off_t *at)
{
    const off_t pos = sys::call("lseek", [&] { return ::lseek(fd, offset, whence); });
    if (pos < 0)
        return Status::failed(errno);
    if (at)
        *at = pos;
    return {};
}

Status truncate_at(int fd, off_t size)
{
    if (sys::call("ftruncate", [&] { return ::ftruncate(fd, size); }) != 0)
        return Status::failed(errno);
    return {};
}

Status sync_file(int fd)
{
    if (sys::call("fsync", [&] { return ::fsync(fd); }) != 0)
        return Status::failed(errno);
    return {};
}

Status sync_folder(const std::string &dir)
{
    const char *name = dir.empty() ? "." : dir.c_str();
    Fd fd(sys::call("open", [&] { return ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd)
        return Status::failed(errno);
    // Some file systems cannot sync a folder: that is no failure of the data.
    if (sys::call("fsync", [&] { return ::fsync(fd.get()); }) != 0 && errno != EINVAL)
        return Status::failed(errno);
    return {};
}

Status close_file(Fd &fd)
{
    if (!fd)
        return {};
    const int raw = fd.release();
    const int err = fault_point("close");
    // The descriptor goes whatever close() says (retrying could close another).
    if (::close(raw) != 0 && !err)
        return Status::failed(errno);
    return err ? Status::failed(err) : Status{};
}

} // namespace files
