// This board's champions, read from hiscore.dat through the game's record
// reader, under the lock the game takes to save it (bytes 0 to 599), held as
// a reader's shared lock so that no save is under way meanwhile; and the
// entries of its journal (hiscore.jnl beside it) that no node has merged
// yet. An entry both merged and still in the journal is one entry: its
// league id comes from what it holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "champions/store.h"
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

// One record as this board's league entry; false (and a log line) when the
// entry cannot stand in the league.
static bool addentry(const hiscrec &h, const Membership &m, const std::string &where,
                     std::vector<Entry> &out)
{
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
        lognote(where + " left out of the league: " + fault);
        return false;
    }
    for (const Entry &had : out)
        if (had.id == e.id)
            return true;
    out.push_back(e);
    return true;
}

// The folder of the journal: beside the file hiscore.dat names (a link
// followed, as the game follows it).
static std::string journalfolder(const std::string &table)
{
    char real[PATH_MAX];
    std::string path = ::realpath(table.c_str(), real) ? std::string(real) : table;
    size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + jnlnm;
}

// A whole entry file: the magic, the record, its CRC-32, a record a game
// gives. Anything else (a file being written has no name yet) is skipped.
static bool journalrecord(const std::string &path, hiscrec &h)
{
    static const char magic[8] = {'S', 'T', 'K', 'R', 'J', 'N', 'L', '1'};
    constexpr long size = 8 + hiscrec_size + 4;
    std::string bytes;
    if (!readfile(path, bytes, size) || static_cast<long>(bytes.size()) != size ||
        bytes.compare(0, 8, magic, 8) != 0)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    uint32_t c = 0;
    for (int i = 0; i < 4; i++)
        c |= static_cast<uint32_t>(p[8 + hiscrec_size + i]) << (8 * i);
    if (c != crc32of(p, 8 + hiscrec_size) || !validrec(p + 8))
        return false;
    getrec(p + 8, &h);
    return true;
}

static void readjournal(const std::string &table, const Membership &m, std::vector<Entry> &out)
{
    const std::string folder = journalfolder(table);
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> leaves;
    while (dirent *de = ::readdir(d)) {
        std::string leaf = de->d_name;
        if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".ent") == 0)
            leaves.push_back(leaf);
    }
    ::closedir(d);
    std::sort(leaves.begin(), leaves.end());
    for (const std::string &leaf : leaves) {
        hiscrec h{};
        if (journalrecord(folder + "/" + leaf, h))
            addentry(h, m, folder + "/" + leaf, out);
    }
}

bool readchampions(const std::string &dir, const Membership &m, std::vector<Entry> &out,
                   std::string &error, int waitms)
{
    out.clear();
    error.clear();
    const std::string path = joinpath(dir, hiscnm);
    int fd = lockedopen(path, waitms, error);
    if (fd < 0) {
        if (!error.empty())
            return false;
        readjournal(path, m, out);
        return true;
    }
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
    for (long at = 0; at + hiscrec_size <= n; at += hiscrec_size) {
        hiscrec h{};
        getrec(buf + at, &h);
        if (h.score == 0)
            break;
        addentry(h, m, path + ": entry " + std::to_string(at / hiscrec_size + 1), out);
    }
    // Read while the table's lock is held: a merge cannot move an entry
    // from the journal into the table unseen.
    readjournal(path, m, out);
    ::close(fd);
    return true;
}

} // namespace league
