// The league's log lines: in the sysop's log (--log) in its form, the host's
// local time (RFC 3339, milliseconds, the zone's offset), the process, then
// key=value fields; each line in one write with O_APPEND, so that lines of
// several processes stay whole. Problems go to standard error as well.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "league/league.h"

namespace league {

static std::string logpath;

void setlog(const std::string &path) { logpath = path; }

// Bytes a log line can hold: control bytes and bytes above ASCII become '?'.
static std::string cleaned(const std::string &text)
{
    std::string clean = text;
    for (char &c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return clean;
}

// key=value, the value quoted ("...", with \" and \\) when it is empty or
// holds a blank, a quote, '=' or a backslash.
static std::string field(const char *key, const std::string &value)
{
    const std::string v = cleaned(value);
    if (!v.empty() && v.find_first_of(" \"=\\") == std::string::npos)
        return std::string(key) + "=" + v;
    std::string q = std::string(key) + "=\"";
    for (char c : v) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

static std::string stamp()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    const long off = local.tm_gmtoff / 60, abs_off = off < 0 ? -off : off;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ts.tv_nsec / 1000000, off < 0 ? '-' : '+',
                  abs_off / 60, abs_off % 60);
    return text;
}

static void append(const char *event, const std::string &text)
{
    if (logpath.empty())
        return;
    const std::string line = stamp() + " stakora[" + std::to_string(::getpid()) + "] " +
                             field("event", event) + " " + field("message", "league: " + text) +
                             "\n";
    int fd = ::open(logpath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

void lognote(const std::string &text) { append("league", text); }

void logproblem(const std::string &text)
{
    std::fprintf(stderr, "stakora: league: %s\n", cleaned(text).c_str());
    append("error", text);
}

} // namespace league
