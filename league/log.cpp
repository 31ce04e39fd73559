// The league's log lines: on standard error, and appended to the sysop's log
// (--log) in one write each, so lines of several processes stay whole.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "league/league.h"

namespace league {

static std::string logpath;

void setlog(const std::string &path) { logpath = path; }

static std::string cleaned(const std::string &text)
{
    std::string clean = text;
    for (char &c : clean) // a name from a packet cannot break the line
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return clean;
}

void lognote(const std::string &text)
{
    const std::string clean = cleaned(text);
    if (logpath.empty())
        return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char stamp[128];
    std::snprintf(stamp, sizeof stamp,
                  "%04d-%02d-%02dT%02d:%02d:%02dZ stakora[%ld] league: ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long>(::getpid()));
    const std::string line = stamp + clean + "\n";
    int fd = ::open(logpath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

void logproblem(const std::string &text)
{
    std::fprintf(stderr, "stakora: league: %s\n", cleaned(text).c_str());
    lognote(text);
}

} // namespace league
