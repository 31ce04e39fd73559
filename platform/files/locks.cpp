// Byte-range locks on open file descriptions: tried once, or for a bounded
// time that a hang-up or terminating signal ends at once.
#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include "platform/files/files.h"
#include "platform/files/syscalls.h"

namespace files {

namespace {

bool (*g_should_end)() = nullptr;

struct flock range(off_t start, off_t len, short type)
{
    // Zeroed as a whole because the open-file-description commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fl;
}

short type_of(Lock kind) { return kind == Lock::shared ? F_RDLCK : F_WRLCK; }

} // namespace

void set_wait_abort(bool (*should_end)()) { g_should_end = should_end; }
bool wait_should_end() { return g_should_end && g_should_end(); }

// The lock belongs to the open file description, so two separate opens conflict even within one
// process. A shared lock needs a descriptor open for reading, an exclusive one a descriptor open
// for writing.
Status try_lock(int fd, off_t start, off_t len, Lock kind)
{
    struct flock fl = range(start, len, type_of(kind));
    // Either errno may report a conflict; folding them into EAGAIN lets lock_within test for one
    // value.
    if (sys::call("lock", [&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }) != 0)
        return Status::failed(errno == EACCES ? EAGAIN : errno);
    return {};
}

Status lock_within(int fd, off_t start, off_t len, Lock kind, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    int pause_ms = 1;
    for (;;) {
        // Tried before the abort and the bound are looked at, so a free lock is taken even with a
        // bound of 0.
        Status s = try_lock(fd, start, len, kind);
        if (s || (s.error != EAGAIN && s.error != EINTR))
            return s;
        if (wait_should_end())
            return Status::failed(EINTR);
        if (std::chrono::steady_clock::now() >= until)
            return Status::failed(EAGAIN);
        ::poll(nullptr, 0, pause_ms);
        // Waits of 1, 2, 4, then 8 ms: a short hold is noticed quickly, and the bound is overrun
        // by about one pause at most.
        pause_ms = pause_ms < 8 ? pause_ms * 2 : 8;
    }
}

Status unlock(int fd, off_t start, off_t len)
{
    struct flock fl = range(start, len, F_UNLCK);
    if (sys::call("unlock", [&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }) != 0)
        return Status::failed(errno);
    return {};
}

bool conflicting_lock(int fd, off_t start, off_t len, Lock kind, LockRange &held)
{
    struct flock fl = range(start, len, type_of(kind));
    // F_OFD_GETLK overwrites fl with a conflicting lock, or sets just l_type to F_UNLCK when there
    // is none; `held` is left untouched on false.
    if (sys::call("getlock", [&] { return ::fcntl(fd, F_OFD_GETLK, &fl); }) != 0 ||
        fl.l_type == F_UNLCK)
        return false;
    held.start = fl.l_start;
    held.len = fl.l_len;
    return true;
}

bool locked_by_other(int fd, off_t start, off_t len, Lock kind)
{
    LockRange held;
    return conflicting_lock(fd, start, len, kind, held);
}

} // namespace files
