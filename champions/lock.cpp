// The table's lock: bytes 0 to 599 of hiscore.dat, a byte-range lock of
// the host (which network file systems carry), never waited for without a
// bound, and re-checked on the file the name holds once it is had.
#include <sys/stat.h>

#include <cerrno>

#include "champions/internal.h"

namespace champions {

bool names_file(const std::string &path, int fd)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

files::Status lock_table(const std::string &table, files::Lock kind, std::chrono::milliseconds wait,
                         TableLock &lock)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + wait;
    lock.had = false;
    const files::Mode mode =
        kind == files::Lock::exclusive ? files::Mode::creating() : files::Mode::reading();
    // A name renamed over while we waited: the new file is opened and locked.
    for (int moves = 0; moves < 16; moves++) {
        lock.fd.reset();
        if (files::Status s = files::open_file(table, mode, lock.fd); !s)
            return s;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
        files::Status s =
            files::lock_within(lock.fd.get(), 0, lock_span, kind,
                               left.count() > 0 ? left : std::chrono::milliseconds(0));
        if (!s) {
            lock.fd.reset();
            return s;
        }
        if (names_file(table, lock.fd.get())) {
            lock.had = true;
            return {};
        }
    }
    lock.fd.reset();
    return files::Status::failed(EAGAIN);
}

} // namespace champions
