// Whole files: read with a limit, replaced through a new file renamed over
// the old one (written unnamed, synced, named, renamed, the folder synced),
// as the champions table is. New files and folders may be written by the
// group (as the umask allows): the mailer's hook and cron may run as two
// users of one group.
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

static std::string folderof(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool readfile(const std::string &path, std::string &bytes, long limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bytes.clear();
    char buf[4096];
    bool fits = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
        if (static_cast<long>(bytes.size()) > limit) {
            fits = false;
            break;
        }
    }
    ::close(fd);
    return fits;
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
        temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(tries);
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
        temp = path + ".XXXXXX";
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
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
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
