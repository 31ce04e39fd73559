// league.dat: the league table and what this board knows of its senders,
// as text lines:
//   STKLEAGUE-TABLE 1
//   league <name>
//   epoch <16 hex digits>               made when the state started from nothing
//   serial <n>                          of the last packet this board sent
//   seen <address> <serial> [<epoch>]   the last packet taken from a sender
//   sent <address> <crc hex> <seconds>  what was sent there, and when
//   entry<TAB><the eight fields of a packet's entry line>
// Replaced whole under its own lock, league.dat.lck beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "league/league.h"
#include "platform/files/files.h"

namespace league {

const char tablename[] = "league.dat";

static std::string entryline(const Entry &e)
{
    return e.board + "\t" + e.boardname + "\t" + e.name + "\t" + std::to_string(e.score) + "\t" +
           std::to_string(e.level) + "\t" + std::to_string(e.rows) + "\t" + e.date + "\t" + e.id;
}

// One entry from its tab-separated fields, checked; false when unsound.
static bool parseentry(const std::string &line, Entry &e)
{
    std::vector<std::string> f;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t'))
        f.push_back(part);
    if (f.size() != 8)
        return false;
    try {
        e.board = f[0];
        e.boardname = f[1];
        e.name = f[2];
        e.score = static_cast<uint32_t>(std::stoul(f[3]));
        e.level = static_cast<unsigned>(std::stoul(f[4]));
        e.rows = static_cast<unsigned>(std::stoul(f[5]));
        e.date = f[6];
        e.id = f[7];
    } catch (...) {
        return false;
    }
    return entryfault(e).empty();
}

std::string newepoch()
{
    static std::random_device rd;
    const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                               std::chrono::microseconds(1));
    uint64_t e = now ^ (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                 (static_cast<uint64_t>(::getpid()) << 40);
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(e));
    return out;
}

static bool isepoch(const std::string &e)
{
    return e.size() == 16 && e.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool readstate(const std::string &path, State &s, std::string &error)
{
    std::string bytes;
    s = State();
    int got = readfile(path, bytes, 1 << 20, error);
    if (got == 0)
        return true; // no league table yet
    if (got < 0)
        return false;
    std::string fault = parsestate(bytes, s);
    if (!fault.empty())
        error = path + ": " + fault;
    return fault.empty();
}

std::string parsestate(const std::string &bytes, State &s)
{
    s = State();
    std::stringstream in(bytes);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        std::stringstream words(line);
        std::string key;
        words >> key;
        bool ok = true;
        if (n == 1) {
            ok = line == "STKLEAGUE-TABLE 1";
        } else if (key == "league") {
            s.league = line.size() > 7 ? line.substr(7) : "";
        } else if (key == "epoch") {
            ok = static_cast<bool>(words >> s.epoch) && isepoch(s.epoch);
        } else if (key == "serial") {
            ok = static_cast<bool>(words >> s.serial);
        } else if (key == "seen") {
            Seen x;
            ok = static_cast<bool>(words >> x.board >> x.serial);
            if (ok && words >> x.epoch)
                ok = isepoch(x.epoch);
            s.seen.push_back(x);
        } else if (key == "sent") {
            Sent x;
            ok = static_cast<bool>(words >> x.board >> std::hex >> x.digest >> std::dec >> x.when);
            s.sent.push_back(x);
        } else if (line.rfind("entry\t", 0) == 0) {
            Entry e;
            ok = parseentry(line.substr(6), e);
            s.table.push_back(e);
        } else {
            ok = false;
        }
        if (!ok)
            return "line " + std::to_string(n) + " is not understood";
    }
    return "";
}

bool writestate(const std::string &path, const State &s, std::string &error)
{
    return replacefile(path, statetext(s), error);
}

std::string statetext(const State &s)
{
    std::string t = "STKLEAGUE-TABLE 1\nleague " + s.league + "\n";
    if (!s.epoch.empty())
        t += "epoch " + s.epoch + "\n";
    t += "serial " + std::to_string(s.serial) + "\n";
    for (const Seen &x : s.seen)
        t += "seen " + x.board + " " + std::to_string(x.serial) +
             (x.epoch.empty() ? "" : " " + x.epoch) + "\n";
    for (const Sent &x : s.sent) {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", x.digest);
        t += "sent " + x.board + " " + crc + " " + std::to_string(x.when) + "\n";
    }
    for (const Entry &e : s.table)
        t += "entry\t" + entryline(e) + "\n";
    return t;
}

StateLock::StateLock(const std::string &statepath, int waitms)
{
    // flock, as every sync before took it, so that an older sync running
    // beside this one is kept out too.
    const std::string path = statepath + ".lck";
    files::Fd opened;
    files::Mode mode = files::Mode::creating();
    mode.perms = 0664;
    if (!files::open_file(path, mode, opened).ok() &&
        !files::open_file(path, files::Mode::reading(), opened).ok()) // another user's: enough
        return;
    int fd = opened.release();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline || files::wait_should_end()) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = fd;
}

StateLock::~StateLock()
{
    if (fd_ >= 0)
        ::close(fd_); // lets go of the lock
}

} // namespace league
