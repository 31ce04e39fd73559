#include "platform/host/sysop_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"

namespace pc {

namespace {

std::string g_path;
std::string g_problems;
std::string g_who;   // "node 2, caller CYBERJOE"
std::string g_cause; // what the door says the exit code means
int g_cause_code = -1;

// One write with O_APPEND: lines of nodes that share the file stay whole.
void append(const std::string &text)
{
    if (g_path.empty())
        return;
    dosdate_t d;
    dostime_t t;
    dos_getdate(&d);
    dos_gettime(&t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d stakora[%ld] ", d.year,
                  d.month, d.day, t.hour, t.minute, t.second, static_cast<long>(::getpid()));
    std::string line = stamp + text;
    for (char &c : line) // a name from a drop file cannot break the line
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    line += '\n';
    int fd = ::open(g_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

} // namespace

void sysop_log_begin(const std::string &path)
{
    g_path = path;
    g_problems.clear();
    g_who.clear();
    g_cause.clear();
    g_cause_code = -1;
    if (path.empty())
        return;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        g_problems += "stakora: " + path + ": cannot write the log: " + std::strerror(errno) + "\n";
    else
        ::close(fd);
}

std::string sysop_log_problems() { return g_problems; }

void sysop_log_end(int exit_code, uint64_t used_us)
{
    const unsigned long secs = static_cast<unsigned long>(used_us / 1000000);
    char used[32];
    std::snprintf(used, sizeof used, "%lu:%02lu used", secs / 60, secs % 60);
    std::string cause = exit_code == g_cause_code ? g_cause
                        : exit_code == 1          ? "start-up refused"
                                                  : "ended";
    std::string who = g_who.empty() ? "no visit" : g_who;
    append(who + ": end: exit " + std::to_string(exit_code) + " (" + cause + "), " + used);
}

} // namespace pc

// ---- pc.h -------------------------------------------------------------------

void log_line(const char *text) { pc::append(text); }

void report_problem(const char *text)
{
    pc::g_problems += std::string("stakora: ") + text + "\n";
    pc::append(std::string("error: ") + text);
}

void log_visit(const char *who)
{
    pc::g_who = who;
    pc::append(pc::g_who + ": start");
}

void log_visit_cause(int code, const char *cause)
{
    pc::g_cause_code = code;
    pc::g_cause = cause;
}
