// Files made whole under a temporary name and then renamed over their
// target or linked in beside it; what is set aside renamed, never copied.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/files.h"
#include "platform/files/internal.h"
#include "platform/files/syscalls.h"

namespace files {

namespace {

std::atomic<unsigned> g_temps{0};

std::string temp_name_in(const std::string &folder)
{
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "%s%ld-%u", kTempPrefix, static_cast<long>(::getpid()),
                  g_temps++);
    return folder == "/" ? "/" + std::string(leaf) : folder + "/" + leaf;
}

// Marks an open temporary as alive, for sweep_temps in this very process.
void hold_alive(int fd)
{
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kTempAlive;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

bool alive_elsewhere(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kTempAlive;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool process_alive(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The file a chain of symbolic links ends at (the name itself when it is no
// link, or when the chain is too long: the rename then fails plainly).
std::string through_links(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return path;
        target[n] = 0;
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return path;
}

Status linked_aside(const std::string &from, const std::string &to)
{
    if (sys::call("link", [&] { return ::link(from.c_str(), to.c_str()); }) != 0)
        return Status::failed(errno);
    if (sys::call("unlink", [&] { return ::unlink(from.c_str()); }) != 0)
        return Status::failed(errno);
    return {};
}

// Renames without ever replacing: EEXIST when `to` is there.
Status rename_no_replace(const std::string &from, const std::string &to)
{
    const int rc = sys::call("rename", [&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    });
    if (rc == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS) // a file system without it
        return linked_aside(from, to);
    return Status::failed(errno);
}

} // namespace

TempFile::~TempFile() { discard(); }

void TempFile::discard()
{
    if (!name_.empty())
        sys::call("unlink", [&] { return ::unlink(name_.c_str()); });
    name_.clear();
    fd_.reset();
}

Status TempFile::create(const std::string &target, mode_t perms)
{
    discard();
    const std::string folder = folder_of(target);
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string name = temp_name_in(folder);
        Fd fd(sys::call("open", [&] {
            return ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, perms);
        }));
        if (fd) {
            hold_alive(fd.get());
            fd_ = std::move(fd);
            name_ = name;
            return {};
        }
        if (errno != EEXIST)
            return Status::failed(errno);
    }
    return Status::failed(EEXIST);
}

Status TempFile::replace(const std::string &target)
{
    if (Status s = sync_file(fd_.get()); !s)
        return s;
    if (sys::call("rename", [&] { return ::rename(name_.c_str(), target.c_str()); }) != 0)
        return Status::failed(errno);
    name_.clear(); // it is the target now
    // The rename is done whatever the folder's sync says: a failure told now
    // would have the caller write its data a second time.
    sync_folder(folder_of(target));
    return {};
}

Status TempFile::link_as(const std::string &target)
{
    if (Status s = sync_file(fd_.get()); !s)
        return s;
    if (sys::call("link", [&] { return ::link(name_.c_str(), target.c_str()); }) != 0)
        return Status::failed(errno);
    discard(); // the temporary name goes; the file stays under `target`
    sync_folder(folder_of(target));
    return {};
}

namespace {

// The permissions of the file being replaced, when there is one.
void keep_permissions(int fd, const std::string &target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        sys::call("fchmod", [&] { return ::fchmod(fd, st.st_mode & 07777); });
}

} // namespace

Status replace_file(const std::string &path, const std::string &bytes, mode_t perms)
{
    const std::string target = through_links(path);
    TempFile temp;
    if (Status s = temp.create(target, perms); !s)
        return s;
    keep_permissions(temp.fd(), target);
    if (Status s = write_all(temp.fd(), bytes); !s)
        return s;
    return temp.replace(target);
}

Status write_new_file(const std::string &path, const std::string &bytes, mode_t perms)
{
    TempFile temp;
    if (Status s = temp.create(path, perms); !s)
        return s;
    if (Status s = write_all(temp.fd(), bytes); !s)
        return s;
    return temp.link_as(path);
}

int sweep_temps(const std::string &dir)
{
    if (fault_point("opendir"))
        return 0;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return 0;
    int removed = 0;
    const std::string folder = dir.empty() ? "." : dir;
    while (dirent *e = ::readdir(d)) {
        if (std::strncmp(e->d_name, kTempPrefix, sizeof kTempPrefix - 1) != 0)
            continue;
        const long pid = std::strtol(e->d_name + sizeof kTempPrefix - 1, nullptr, 10);
        if (process_alive(pid))
            continue;
        const std::string path = folder + "/" + e->d_name;
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || alive_elsewhere(fd.get()))
            continue;
        if (sys::call("unlink", [&] { return ::unlink(path.c_str()); }) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

Status rename_aside(const std::string &path, const std::string &suffix, std::string &aside)
{
    aside = path + "." + suffix;
    for (int n = 1; n <= 1000; ++n) {
        Status s = rename_no_replace(path, aside);
        if (s) {
            sync_folder(folder_of(path));
            return s;
        }
        if (s.error != EEXIST)
            return s;
        aside = path + "." + suffix + "." + std::to_string(n);
    }
    return Status::failed(EEXIST);
}

} // namespace files
