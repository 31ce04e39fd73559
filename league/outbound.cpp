// Hands a file to the mailer the Binkley-style way: the file in a spool
// folder of the destination's own, and a "^" line (send, then delete) for
// it in the destination's .flo in the outbound, in place of the one before. The mailer and every
// other writer of the outbound hold the node's .bsy (made with O_EXCL) while they touch its files,
// so the .flo is appended to only while this process holds it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "league/league.h"
#include "platform/files/files.h"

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
        files::Status st = files::make_folder(path.substr(0, at), 0775);
        if (!st.ok() && st.error != EEXIST) {
            errno = st.error;
            return false;
        }
    }
    return true;
}

// What a sync writes in a flag: its process id on the first line, as binkd
// writes it, and a second line that says the flag is a sync's of this host.
static std::string flagtext()
{
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    return std::to_string(::getpid()) + "\nstakora league sync " + host + "\n";
}

// The writer a flag names (its first line, a process id); 0 when it names
// none. `ours`: a sync of this host wrote it.
static long flagwriter(const std::string &bsy, bool &ours)
{
    std::string bytes, error;
    ours = false;
    if (readfile(bsy, bytes, 512, error) <= 0)
        return 0;
    char *end = nullptr;
    long pid = std::strtol(bytes.c_str(), &end, 10);
    if (pid <= 0 || end == bytes.c_str())
        return 0;
    const std::string mine = flagtext();
    ours = bytes.substr(bytes.find('\n') + 1) == mine.substr(mine.find('\n') + 1);
    return pid;
}

// Takes a flag left by a killed process over: its writer gone (or named
// nowhere), and the flag a sync's of this host (it never holds one for
// long) or older than staleflagseconds. True when it was removed.
static bool takestale(const std::string &bsy)
{
    struct stat st;
    if (::lstat(bsy.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const long age = static_cast<long>(std::time(nullptr) - st.st_mtime);
    bool ours = false;
    const long pid = flagwriter(bsy, ours);
    const bool alive = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (alive || (!ours && age <= staleflagseconds))
        return false;
    // Renamed aside first: the flag removed is the one looked at.
    const std::string aside = bsy + ".stale-" + std::to_string(::getpid());
    if (renamefile(bsy, aside) != 0)
        return false;
    struct stat got;
    if (::lstat(aside.c_str(), &got) != 0 || got.st_ino != st.st_ino) {
        (void)!::link(aside.c_str(), bsy.c_str()); // a new flag came meanwhile: give it back
        removefile(aside);
        return false;
    }
    removefile(aside);
    lognote(bsy + ": taken over, left by " +
            (pid > 0 ? (ours ? "sync " : "process ") + std::to_string(pid) + ", which is gone,"
                     : "a process it does not name,") +
            " " + std::to_string(age) + " s ago");
    return true;
}

// Makes the .bsy flag, naming this process, waiting while another holds it;
// false when it stays.
static bool takebusy(const std::string &bsy, int waitms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
    const std::string text = flagtext();
    for (;;) {
        // Linked in whole, so that no flag without its writer's name is seen.
        files::Status st = files::write_new_file(bsy, text, 0644);
        if (st.ok())
            return true;
        if (st.error != EEXIST) {
            errno = st.error;
            return false;
        }
        if (takestale(bsy))
            continue;
        if (std::chrono::steady_clock::now() >= deadline || files::wait_should_end())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The lines of a .flo ("" when there is none).
static std::vector<std::string> flolines(const std::string &flo)
{
    std::string bytes, error;
    std::vector<std::string> out;
    readfile(flo, bytes, 1 << 20, error);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            lf = bytes.size();
        out.push_back(bytes.substr(at, lf - at));
        at = lf + 1;
    }
    return out;
}

// The files of a folder, by name.
static std::vector<std::string> filesin(const std::string &dir)
{
    std::vector<std::string> names, out;
    files::list_folder(dir, names);
    for (const std::string &n : names)
        out.push_back(dir + "/" + n);
    return out;
}

// The destination's own folder in the spool: what waits for it alone.
static std::string spoolof(const Membership &m, const Address &to)
{
    char name[40];
    std::snprintf(name, sizeof name, "%04x%04x%04x.%04x", to.zone, to.net, to.node, to.point);
    return m.spool + "/" + name;
}

std::string sendfile(const Membership &m, const Address &to, const std::string &leaf,
                     const std::string &bytes, int waitms)
{
    const std::string flo = flopath(m, to), bsy = bsypath(m, to);
    if (!makefolders(spoolof(m, to)) || !makefolders(folderof(flo)))
        return "cannot make the folders " + spoolof(m, to) + " and " + folderof(flo) + ": " +
               std::strerror(errno);
    char full[PATH_MAX];
    if (!::realpath(spoolof(m, to).c_str(), full))
        return spoolof(m, to) + ": " + std::strerror(errno);
    const std::string folder = full, file = folder + "/" + leaf;
    std::string error;
    if (!replacefile(file, bytes, error))
        return error;
    if (!takebusy(bsy, waitms)) {
        removefile(file);
        return bsy + " stays: the mailer is in a session with " + addresstext(to) +
               " (sent at the next sync)";
    }
    // Every line but those of this destination's spool folder stays; the
    // new packet takes their place.
    std::string text;
    for (const std::string &line : flolines(flo))
        if (!line.empty() && line.compare(1, folder.size() + 1, folder + "/") != 0)
            text += line + "\n";
    text += "^" + file + "\n";
    files::sweep_temps(folderof(flo)); // what a killed writer left beside the .flo
    const bool ok = replacefile(flo, text, error);
    // What the .flo no longer names waits for nothing (replaced, or left by
    // a killed sync).
    for (const std::string &f : filesin(folder))
        if (text.find(f + "\n") == std::string::npos)
            removefile(f);
    removefile(bsy);
    if (!ok) {
        removefile(file);
        return flo + ": cannot be written: " + error;
    }
    return "";
}

} // namespace league
