#include "platform/host/sysop_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/files/files.h"
#include "platform/host/cp437.h"
#include "platform/pc.h"

namespace pc {

namespace {

std::string g_path;
std::string g_problems;
std::string g_who;   // the visit's fields: "node=2 caller=CYBERJOE line=remote"
std::string g_extra; // fields added during the visit (log_visit_detail)
std::string g_cause; // what the door says the exit code means
std::vector<std::pair<std::string, std::string>> g_result; // the end line's own fields
int g_cause_code = -1;
uint64_t g_started_us = 0; // host clock at the start of the run
bool g_loss_told = false;  // a line the log lost has been told (once a run)

// Whether `text` is well-formed UTF-8 (shortest forms, no surrogates).
bool is_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80                ? 1
                         : c >= 0xC2 && c < 0xE0 ? 2
                         : c >= 0xE0 && c < 0xF0 ? 3
                         : c >= 0xF0 && c < 0xF5 ? 4
                                                 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (size_t k = 1; k < n; k++) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (b & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
            (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n;
    }
    return true;
}

// Text for the log: UTF-8 as it is (host paths, system messages), any other
// text as CP437 (a name from a drop file) turned into UTF-8; control bytes
// become '?' so that nothing can break the line.
std::string printable(const std::string &text)
{
    const bool utf8 = is_utf8(text);
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c < 0x80 || utf8) {
            out += static_cast<char>(c);
        } else {
            append_utf8(cp437_to_unicode(c), out);
        }
    }
    return out;
}

// The host's local time now, RFC 3339 with milliseconds and the zone's
// offset: "2026-12-24T22:30:01.123+01:00".
std::string host_stamp()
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

// The log is opened for each line (a log rotated away is followed), made
// when missing (rw-r--r--); a device or a FIFO is taken too, never waited on.
files::Mode log_mode()
{
    files::Mode m = files::Mode::log();
    m.perms = 0644;
    return m;
}

// A line the log could not take: told once a run, with the end's diagnostics.
void tell_lost_line(const std::string &reason)
{
    if (g_loss_told)
        return;
    g_loss_told = true;
    g_problems += "stakora: " + g_path + ": the log lost a line: " + reason + "\n";
}

// The stamp and the process in front of a line's fields.
std::string line_head(const char *program)
{
    return host_stamp() + " " + program + "[" + std::to_string(::getpid()) + "] ";
}

// One write with O_APPEND: lines of nodes that share the file stay whole.
void append_line(const std::string &line)
{
    if (g_path.empty())
        return;
    files::Fd fd;
    files::Status s = files::open_file(g_path, log_mode(), fd);
    if (s)
        s = files::write_all(fd.get(), line);
    if (s)
        s = files::close_file(fd);
    if (!s)
        tell_lost_line(s.reason());
}

// `fields` follow the stamp, the process and the visit's own fields.
void append(const std::string &fields)
{
    if (g_path.empty())
        return;
    std::string line = line_head("stakora");
    if (!g_who.empty())
        line += g_who + g_extra + " ";
    append_line(line + fields + "\n");
}

std::string trimmed(const char *text)
{
    std::string s = text;
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A problem told in free text (an "error: " in front is dropped).
void append_error(const char *text)
{
    const char *const prefix = "error: ";
    if (std::strncmp(text, prefix, std::strlen(prefix)) == 0)
        text += std::strlen(prefix);
    append("event=error " + log_field("message", text));
}

} // namespace

std::string log_field(const std::string &key, const std::string &value)
{
    const std::string v = printable(value);
    bool quote = v.empty();
    for (char c : v)
        quote = quote || c == ' ' || c == '"' || c == '=' || c == '\\';
    if (!quote)
        return key + "=" + v;
    std::string out = key + "=\"";
    for (char c : v) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void sysop_log_begin(const std::string &path)
{
    g_path = path;
    g_problems.clear();
    g_who.clear();
    g_extra.clear();
    g_cause.clear();
    g_cause_code = -1;
    g_result.clear();
    g_started_us = host_monotonic_us();
    g_loss_told = false;
    if (path.empty())
        return;
    // A log that cannot be opened for writing is refused now, in a word on
    // standard error, and not tried again: the visit goes on without it.
    files::Fd fd;
    const files::Status s = files::open_file(path, log_mode(), fd);
    if (!s) {
        std::fprintf(stderr, "stakora: %s: cannot write the log: %s\n", path.c_str(),
                     s.reason().c_str());
        g_path.clear();
    }
}

std::string sysop_log_problems() { return g_problems; }

static std::string result_fields()
{
    std::string out;
    for (const auto &f : g_result)
        out += " " + log_field(f.first, f.second);
    return out;
}

void sysop_log_end(int exit_code, bool stopped)
{
    const uint64_t used = (host_monotonic_us() - g_started_us) / 1000000;
    std::string cause = exit_code == g_cause_code ? g_cause
                        : stopped                 ? "stopped by the platform"
                        : exit_code == 1          ? "start-up refused"
                                                  : "ended";
    append("event=end exit=" + std::to_string(exit_code) + " " + log_field("cause", cause) +
           " used=" + std::to_string(used) + result_fields());
}

} // namespace pc

// ---- pc.h -------------------------------------------------------------------

void log_line(const char *text) { pc::append_error(text); }

void log_event(const char *event, const char *text)
{
    pc::append(pc::log_field("event", event) + " " + pc::log_field("message", text));
}

void log_open(const char *path) { pc::sysop_log_begin(path); }

void log_tool_line(const char *program, const char *fields, int to_stderr)
{
    const std::string line = pc::line_head(program) + fields + "\n";
    if (to_stderr) {
        const ssize_t n = ::write(2, line.data(), line.size());
        (void)n;
    }
    pc::append_line(line);
}

void report_problem(const char *text)
{
    pc::g_problems += std::string("stakora: ") + text + "\n";
    pc::append_error(text);
}

void log_visit_start(const char *node, const char *caller, int local, int minutes_left)
{
    pc::g_who = pc::log_field("node", pc::trimmed(node)) + " " +
                pc::log_field("caller", pc::trimmed(caller)) + " " +
                pc::log_field("line", local ? "local" : "remote");
    pc::append("event=start minutes_left=" + std::to_string(minutes_left));
}

void log_visit_detail(const char *key, const char *value)
{
    pc::g_extra += " " + pc::log_field(key, value);
}

void log_visit_cause(int code, const char *cause)
{
    pc::g_cause_code = code;
    pc::g_cause = cause;
}

void log_visit_result(const char *key, const char *value)
{
    for (auto &f : pc::g_result)
        if (f.first == key) {
            f.second = value;
            return;
        }
    pc::g_result.emplace_back(key, value);
}
