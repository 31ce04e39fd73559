// Node numbers and per-address limits as byte-range locks in one file: one
// fcntl a slot tried, no process started, and a slot is free again the
// moment the last process holding its open file description ends.
#include <fcntl.h>
#include <unistd.h>

#include "serve/serve.h"

namespace serve {

int take_slot(const std::string &lock_file, long first, int count, int &taken)
{
    // Not closed on exec: the door holds the slot for its visit.
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    for (int k = 0; k < count; k++) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = first + k;
        lock.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            taken = k;
            return fd;
        }
    }
    ::close(fd);
    return -1;
}

} // namespace serve
