// "fd": a socket (or a pipe pair, "IN,OUT") that the door inherited from the
// BBS by number; raw by default, telnet on request. A hang-up closes it.
#include <fcntl.h>

#include "platform/host/line_backend.h"

namespace pc {

namespace {

class InheritedLine : public FdLine {
public:
    InheritedLine(int in, int out, bool telnet) : in_(in), out_(out), use_telnet_(telnet) {}

    bool start(std::string &error) override
    {
        for (int fd : {in_, out_}) {
            if (fcntl(fd, F_GETFD) < 0) {
                error = "descriptor " + std::to_string(fd) + " is not open";
                return false;
            }
            fcntl(fd, F_SETFD, FD_CLOEXEC); // not for child programs
        }
        attach(in_, out_, use_telnet_, true);
        return true;
    }

private:
    int in_, out_;
    bool use_telnet_;
};

bool parse_fd(const std::string &s, int &fd)
{
    if (s.empty() || s.size() > 6)
        return false;
    fd = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        fd = fd * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::unique_ptr<LineBackend> make_fd_line(const std::string &target, bool telnet,
                                          std::string &error)
{
    size_t comma = target.find(',');
    int in = -1, out = -1;
    bool ok = comma == std::string::npos ? parse_fd(target, in) && parse_fd(target, out)
                                         : parse_fd(target.substr(0, comma), in) &&
                                               parse_fd(target.substr(comma + 1), out);
    if (!ok) {
        error = "fd needs a descriptor number (or IN,OUT), not \"" + target + "\"";
        return nullptr;
    }
    return std::make_unique<InheritedLine>(in, out, telnet);
}

} // namespace pc
