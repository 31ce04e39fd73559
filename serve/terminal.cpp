// The caller's charset: by the terminal type where the table knows it, by
// a probe where it proves nothing (a gateway that says "ansi" for all).
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/pc.h"
#include "serve/serve.h"

namespace serve {

namespace {

long now_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

TermCharset charset_of_terminal(const std::string &type)
{
    switch (terminal_type_charset(type.c_str())) {
    case 1: return TermCharset::Utf8;
    case 0: return TermCharset::Cp437;
    default: return TermCharset::Unknown;
    }
}

int cursor_report_column(const std::string &bytes, size_t &length)
{
    // ESC [ ROW ; COLUMN R
    if (bytes.empty())
        return -1;
    if (bytes[0] != '\x1b')
        return 0;
    size_t i = 1;
    if (i >= bytes.size())
        return -1;
    if (bytes[i++] != '[')
        return 0;
    int numbers[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        int digits = 0;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 4)
            numbers[k] = numbers[k] * 10 + (bytes[i++] - '0'), digits++;
        if (i >= bytes.size())
            return -1;
        const char want = k == 0 ? ';' : 'R';
        if (digits == 0 || bytes[i++] != want)
            return 0;
    }
    length = i;
    return numbers[1] > 0 ? numbers[1] : 0;
}

TermCharset probe_charset(int in, int out, int wait_ms, std::string &rest)
{
    // At the line's start, one box line as UTF-8 (three bytes), then the
    // cursor's position: column 2 for a UTF-8 terminal, 4 for one that shows
    // each byte. The row is wiped either way.
    if (!write_all(out, "\r\xe2\x94\x80\x1b[6n"))
        return TermCharset::Unknown;
    const long deadline = now_ms() + wait_ms;
    TermCharset found = TermCharset::Unknown;
    std::string got;
    for (;;) {
        // The report may follow keys the caller typed: it is looked for at
        // each ESC.
        size_t at = got.find('\x1b');
        bool waiting = at == std::string::npos;
        while (!waiting) {
            size_t length = 0;
            const int column = cursor_report_column(got.substr(at), length);
            if (column < 0) {
                waiting = true;
                break;
            }
            if (column > 0) {
                found = column == 2 ? TermCharset::Utf8 : TermCharset::Cp437;
                got.erase(at, length);
                break;
            }
            at = got.find('\x1b', at + 1);
            waiting = at == std::string::npos;
        }
        if (!waiting)
            break;
        const long left = deadline - now_ms();
        pollfd p{in, POLLIN, 0};
        if (left <= 0 || got.size() > 256 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buf[128];
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    write_all(out, "\r\x1b[K");
    rest = got;
    return found;
}

} // namespace serve
