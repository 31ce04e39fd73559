// Hands a file to the mailer the Binkley-style way: the file in a spool
// folder, and a "^" line (send, then delete) for it appended to the
// destination's .flo in the outbound. The mailer and every other writer of
// the outbound hold the node's .bsy (made with O_EXCL) while they touch its
// files, so the .flo is appended to only while this process holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "league/league.h"

namespace league {

// The outbound folder of a zone: the configured one for this board's zone,
// "outbound.ZZZ" (three hex digits) beside it for another zone.
static std::string zonefolder(const Membership &m, unsigned zone)
{
    std::string out = m.outbound;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (zone == m.address.zone)
        return out;
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%03x", zone);
    return out + ext;
}

// The node's name in its zone folder: NNNNnnnn, or NNNNnnnn.pnt/0000PPPP.
static std::string nodebase(const Membership &m, const Address &to)
{
    char name[40];
    std::snprintf(name, sizeof name, "%04x%04x", to.net, to.node);
    std::string base = zonefolder(m, to.zone) + "/" + name;
    if (to.point) {
        std::snprintf(name, sizeof name, "/0000%04x", to.point);
        base += std::string(".pnt") + name;
    }
    return base;
}

std::string flopath(const Membership &m, const Address &to) { return nodebase(m, to) + ".flo"; }
std::string bsypath(const Membership &m, const Address &to) { return nodebase(m, to) + ".bsy"; }

static bool makefolders(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

static std::string folderof(const std::string &path) { return path.substr(0, path.rfind('/')); }

// Makes the .bsy flag, waiting while another holds it; false when it stays.
static bool takebusy(const std::string &bsy, int waitms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
    for (;;) {
        int fd = ::open(bsy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char pid[32];
            int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(::getpid()));
            ssize_t w = ::write(fd, pid, static_cast<size_t>(n));
            (void)w;
            ::close(fd);
            return true;
        }
        if (errno != EEXIST || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string sendfile(const Membership &m, const Address &to, const std::string &leaf,
                     const std::string &bytes, int waitms)
{
    const std::string flo = flopath(m, to), bsy = bsypath(m, to);
    if (!makefolders(m.spool) || !makefolders(folderof(flo)))
        return "cannot make the folders " + m.spool + " and " + folderof(flo) + ": " +
               std::strerror(errno);
    char full[PATH_MAX];
    if (!::realpath(m.spool.c_str(), full))
        return m.spool + ": " + std::strerror(errno);
    const std::string file = std::string(full) + "/" + leaf;
    std::string error;
    if (!replacefile(file, bytes, error))
        return error;
    if (!takebusy(bsy, waitms)) {
        ::unlink(file.c_str());
        return bsy + " stays: the mailer is in a session with " + addresstext(to) +
               " (sent at the next sync)";
    }
    const std::string line = "^" + file + "\n";
    int fd = ::open(flo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    int err = errno;
    if (fd >= 0)
        ::close(fd);
    ::unlink(bsy.c_str());
    if (!ok) {
        ::unlink(file.c_str());
        return flo + ": cannot be appended to: " + std::strerror(err);
    }
    return "";
}

} // namespace league
