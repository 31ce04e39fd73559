// Whole files: read with a limit, replaced through a new file renamed over
// the old one (written unnamed, synced, named, renamed, the folder synced),
// as the champions table is. New files and folders may be written by the
// group (as the umask allows): the mailer's hook and cron may run as two
// users of one group.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "league/league.h"

namespace league {

std::string joinpath(const std::string &dir, const std::string &path)
{
    if (path.empty() || path[0] == '/' || dir.empty() || dir == ".")
        return path;
    return dir.back() == '/' ? dir + path : dir + "/" + path;
}

void (*filestep)(const char *call, const std::string &path) = nullptr;

int renamefile(const std::string &from, const std::string &to)
{
    if (filestep)
        filestep("rename", to);
    return ::rename(from.c_str(), to.c_str());
}

int removefile(const std::string &path)
{
    if (filestep)
        filestep("unlink", path);
    return ::unlink(path.c_str());
}

std::string folderof(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

static const char *kindof(mode_t mode)
{
    return S_ISDIR(mode)    ? "a folder"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a regular file";
}

int readfile(const std::string &path, std::string &bytes, long limit, std::string &error)
{
    // Non-blocking, so that a FIFO does not wait for a writer; no link followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        struct stat st;
        if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            error = path + ": a symbolic link, not followed";
        else
            error = path + ": cannot be opened: " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": " + (S_ISREG(st.st_mode) ? std::strerror(errno) : kindof(st.st_mode)) +
                ", not a file to read";
        ::close(fd);
        return -1;
    }
    if (st.st_size > limit) {
        error = path + ": larger than " + std::to_string(limit) + " bytes";
        ::close(fd);
        return -1;
    }
    bytes.clear();
    char buf[4096];
    int got = 1;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": cannot be read: " + std::strerror(errno);
            got = -1;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
        if (static_cast<long>(bytes.size()) > limit) {
            error = path + ": larger than " + std::to_string(limit) + " bytes";
            got = -1;
            break;
        }
    }
    ::close(fd);
    return got;
}

bool readfile(const std::string &path, std::string &bytes, long limit)
{
    std::string error;
    return readfile(path, bytes, limit, error) > 0;
}

std::string renameaside(const std::string &from, const std::string &to)
{
    const std::string stem = to.size() > 4 ? to.substr(0, to.size() - 4) : to;
    for (int n = 0; n < 1000; n++) {
        const std::string name = n == 0 ? to : stem + "." + std::to_string(n) + ".bad";
        if (filestep)
            filestep("rename", name);
        // A hard link fails where the name is taken, so nothing is overwritten.
        if (::link(from.c_str(), name.c_str()) == 0) {
            removefile(from);
            return name;
        }
        if (errno != EEXIST)
            return "";
    }
    errno = EEXIST;
    return "";
}

// The temporaries of replacefile beside `path`: "NAME.tmp-..." names.
void removetemporaries(const std::string &path)
{
    const std::string dir = folderof(path);
    const std::string leaf = path.substr(path.rfind('/') + 1) + ".tmp-";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> found;
    while (dirent *e = ::readdir(d))
        if (std::string(e->d_name).rfind(leaf, 0) == 0)
            found.push_back(joinpath(dir, e->d_name));
    ::closedir(d);
    for (const std::string &f : found)
        removefile(f);
}

static bool writeall(int fd, const std::string &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// The process's umask (read by setting it, and put back at once).
static mode_t currentumask()
{
    mode_t was = ::umask(022);
    ::umask(was);
    return was;
}

// A new file in `dir` without a name, so that a process killed while it
// writes leaves nothing behind; -1 where the file system has none.
static int unnamedfile(const std::string &dir)
{
    if (::access("/proc/self/fd", X_OK) != 0)
        return -1;
    return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0664);
}

// Gives the unnamed file `fd` a unique name beside `path`; false when none.
static bool nameit(int fd, const std::string &path, std::string &temp)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; tries++) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(tries);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool replacefile(const std::string &path, const std::string &bytes, std::string &error)
{
    const std::string dir = folderof(path);
    std::string temp;
    int fd = unnamedfile(dir);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        temp = path + ".tmp-XXXXXX";
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back(0);
        fd = ::mkstemp(name.data());
        temp = name.data();
        if (fd >= 0)
            ::fchmod(fd, 0664 & ~currentumask());
    }
    if (fd < 0) {
        error = path + ": cannot make a new file beside it: " + std::strerror(errno);
        return false;
    }
    bool ok = writeall(fd, bytes) && ::fsync(fd) == 0 && (!unnamed || nameit(fd, path, temp));
    int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && renamefile(temp, path) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        if (!temp.empty())
            ::unlink(temp.c_str());
        error = path + ": cannot be written: " + std::strerror(err);
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace league
