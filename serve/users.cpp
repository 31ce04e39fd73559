// The callers' user records: one number a name, 2 and up in the order the
// names first came, kept in DATA/users.lst (one name a line) under a lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "serve/serve.h"

namespace serve {

namespace {

constexpr int record_max = 99999; // five digits in DOOR.SYS

std::string folded(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Past the last number, a name's record is a hash of it (never 1).
int hashed_record(const std::string &name)
{
    unsigned h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return 2 + int(h % unsigned(record_max - 1));
}

} // namespace

int user_record_of(const std::string &data, const std::string &caller)
{
    const std::string name = folded(caller);
    const int fd = ::open((data + "/users.lst").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        if (fd >= 0)
            ::close(fd);
        return hashed_record(name);
    }
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    int record = 2;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        if (line == name) {
            ::close(fd);
            return record;
        }
        record++;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (record > record_max) {
        ::close(fd);
        return hashed_record(name);
    }
    // A line cut short by a crash ends with no newline: the new name starts its own.
    const std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + name + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        record = hashed_record(name);
    ::close(fd);
    return record;
}

} // namespace serve
