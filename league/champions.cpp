// This board's champions, read from hiscore.dat through the game's record
// reader, under the lock the game takes to save it (bytes 0 to 599), held as
// a reader's shared lock so that no save is under way meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "game/stkr.h"
#include "league/league.h"

namespace league {

constexpr long hisclockspan = nhisc * hiscrec_size;

// A shared lock on the table's bytes of the file that the name holds now
// (a save renames a new file over the old one while holding the old one's
// lock). The descriptor, or -1.
static int lockedopen(const std::string &path, int waitms, std::string &error)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                error = path + ": cannot be read: " + std::strerror(errno);
            return -1;
        }
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = hisclockspan;
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            struct stat held, named;
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev)
                return fd;
        } else if (errno != EAGAIN && errno != EACCES) {
            error = path + ": cannot be locked: " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            error = path + ": stays locked by a node saving it";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool readchampions(const std::string &dir, const Membership &m, std::vector<Entry> &out,
                   std::string &error, int waitms)
{
    out.clear();
    error.clear();
    const std::string path = joinpath(dir, hiscnm);
    int fd = lockedopen(path, waitms, error);
    if (fd < 0)
        return error.empty();
    unsigned char buf[hisclockspan];
    long n = 0;
    while (n < hisclockspan) {
        ssize_t r = ::pread(fd, buf + n, static_cast<size_t>(hisclockspan - n), n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        n += r;
    }
    ::close(fd);
    for (long at = 0; at + hiscrec_size <= n; at += hiscrec_size) {
        hiscrec h{};
        getrec(buf + at, &h);
        if (h.score == 0)
            break;
        Entry e;
        e.board = addresstext(m.address);
        e.boardname = m.boardname;
        e.name = h.name;
        while (!e.name.empty() && e.name.back() == ' ')
            e.name.pop_back();
        if (e.name.empty())
            e.name = "?";
        e.score = h.score;
        e.level = h.lvl;
        e.rows = h.rclr;
        e.date = h.date;
        e.id = entryid(e);
        std::string fault = entryfault(e);
        if (!fault.empty()) {
            lognote(path + ": entry " + std::to_string(at / hiscrec_size + 1) +
                    " left out of the league: " + fault);
            continue;
        }
        out.push_back(e);
    }
    return true;
}

} // namespace league
