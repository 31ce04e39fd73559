// The outcome of a call in words, the descriptor type, what a name holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/files.h"
#include "platform/files/syscalls.h"

namespace files {

// Gives the text that reason() shows in place of the system's error string; the return after the
// switch catches a value that matches no enumerator.
const char *kind_text(Kind k)
{
    switch (k) {
    case Kind::regular: return "Is a regular file";
    case Kind::directory: return "Is a directory";
    case Kind::fifo: return "Is a FIFO";
    case Kind::char_device: return "Is a device";
    case Kind::block_device: return "Is a block device";
    case Kind::socket: return "Is a socket";
    case Kind::symlink: return "Is a symbolic link";
    case Kind::other: return "Is not a regular file";
    }
    return "Is not a regular file";
}

std::string Status::reason() const
{
    // The first test that holds wins: a kind other than regular hides the errno text, so
    // refused(Kind::directory) reads "Is a directory", and the size text needs a positive limit as
    // well as EFBIG.
    if (error == 0)
        return "no error";
    if (kind != Kind::regular)
        return kind_text(kind);
    if (error == EFBIG && limit > 0)
        return "larger than " + std::to_string(limit) + " bytes";
    return std::strerror(error);
}

Fd &Fd::operator=(Fd &&o) noexcept
{
    // release() leaves the source holding -1 before reset() closes the descriptor held here, so
    // the number has one owner.
    if (this != &o)
        reset(o.release());
    return *this;
}

int Fd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Kind kind_of_mode(mode_t m)
{
    if (S_ISREG(m))
        return Kind::regular;
    if (S_ISDIR(m))
        return Kind::directory;
    if (S_ISFIFO(m))
        return Kind::fifo;
    if (S_ISCHR(m))
        return Kind::char_device;
    if (S_ISBLK(m))
        return Kind::block_device;
    if (S_ISSOCK(m))
        return Kind::socket;
    if (S_ISLNK(m))
        return Kind::symlink;
    return Kind::other;
}

Status refused(Kind k)
{
    Status s;
    s.error = k == Kind::directory ? EISDIR : k == Kind::symlink ? ELOOP : EINVAL;
    s.kind = k;
    return s;
}

Status kind_of(const std::string &path, Kind &kind)
{
    struct stat st;
    // stat() follows symbolic links, so a link reports its target's kind; on failure `kind` keeps
    // the caller's value.
    if (sys::call("stat", [&] { return ::stat(path.c_str(), &st); }) != 0)
        return Status::failed(errno);
    kind = kind_of_mode(st.st_mode);
    return {};
}

std::string folder_of(const std::string &path)
{
    // "a/b" gives "a", a bare "a" gives ".", and "/a" gives "/" because cutting at slash 0 would
    // leave an empty string.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace files
