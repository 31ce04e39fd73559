// The front's log lines: stamped as the door's log stamps them, one write
// each (O_APPEND), so that the lines of many fronts and doors stay whole.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "serve/serve.h"

namespace serve {

namespace {

std::string g_path;
std::string g_name = "serve";

std::string stamp()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    const long off = local.tm_gmtoff / 60;
    const long abs_off = off < 0 ? -off : off;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ts.tv_nsec / 1000000, off < 0 ? '-' : '+',
                  abs_off / 60, abs_off % 60);
    return text;
}

void append(int fd, const std::string &line)
{
    if (fd >= 0) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        (void)n;
    }
}

} // namespace

void log_to(const std::string &path, const char *name)
{
    g_path = path;
    g_name = name;
}

void note(const std::string &fields)
{
    const std::string line =
        stamp() + " " + g_name + "[" + std::to_string(::getpid()) + "] " + fields + "\n";
    append(2, line);
    if (g_path.empty())
        return;
    const int fd = ::open(g_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    append(fd, line);
    if (fd >= 0)
        ::close(fd);
}

std::string field(const std::string &key, const std::string &value)
{
    std::string shown;
    bool quote = value.empty();
    for (unsigned char c : value) {
        if (c < ' ' || c >= 0x7F)
            c = '?';
        if (c == ' ' || c == '"' || c == '=' || c == '\\')
            quote = true;
        if (c == '"' || c == '\\')
            shown.push_back('\\');
        shown.push_back(static_cast<char>(c));
    }
    return key + "=" + (quote ? "\"" + shown + "\"" : shown);
}

} // namespace serve
