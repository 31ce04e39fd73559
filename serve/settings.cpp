// The command line of "stakora serve".
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "serve/settings.h"

namespace serve {

namespace {

// Reads a whole file of at most `max` bytes. On false, `text` may still hold a part of it, so it
// is good for use only after true.
bool read_text(const std::string &path, std::string &text, size_t max)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= max)
        text.append(buf, size_t(n));
    ::close(fd);
    // Both tests are needed: n is 0 only at the file's end (-1 for a failed read), and a file too
    // long by one byte reaches its end as well. With max 65536, a file of 65537 bytes is refused
    // by its size.
    return n == 0 && text.size() <= max;
}

bool printable(const std::string &t, size_t max)
{
    if (t.empty() || t.size() > max)
        return false;
    // Goes byte by byte: 0x20 (a blank) to 0x7E pass; control bytes, DEL and the bytes of a UTF-8
    // multi-byte character are refused.
    for (unsigned char c : t)
        if (c < ' ' || c >= 0x7F)
            return false;
    return true;
}

bool number(const std::string &t, int lo, int hi, int &out)
{
    // Digits only, so signs, blanks and an empty text fail here; and five at most, so std::stoi
    // sees 99999 at the highest and cannot throw.
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Set before the range test: after false, `out` may hold the refused number.
    out = std::stoi(t);
    return out >= lo && out <= hi;
}

// A busy text's bare LF ends become CR LF, as a terminal needs them.
std::string crlf(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // Looks at the source text, not at `out`: in "a\n\nb" the second LF follows an LF and gets
        // its own CR, giving "a\r\n\r\nb", while an existing CR LF stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

// The loop takes each argument by itself, in any order; the checks after it compare options with
// each other once all are known. A repeated option overwrites the earlier one, but --proxy-from
// and --listen add to their lists. The first error ends the work, with `s` partly filled.
bool parse_settings(int argc, char **argv, Settings &s, std::string &error)
{
    std::string charset;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        const std::string key = a.substr(0, eq),
                          value = eq == std::string::npos ? "" : a.substr(eq + 1);
        // Tells "--log=" (an empty value) from "--log" (no value). An option that lacks its value
        // matches no branch and ends as an unknown one.
        const bool has = eq != std::string::npos;
        if (a == "--telnet") {
            s.mode = Mode::Telnet;
        } else if (a == "--rlogin") {
            s.mode = Mode::Rlogin;
        } else if (key == "--boards" && has) {
            s.boards_file = value;
            s.boards_given = true;
        } else if (key == "--proxy-from" && has) {
            size_t at = 0;
            while (at <= value.size()) {
                const size_t comma = value.find(',', at);
                const std::string one =
                    value.substr(at, comma == std::string::npos ? comma : comma - at);
                Address p;
                if (!parse_address(one, p)) {
                    error = "--proxy-from: \"" + one + "\" is not an IP address";
                    return false;
                }
                s.proxies.push_back(p);
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else if (key == "--listen" && has) {
            s.listen.push_back(value);
        } else if (key == "--nodes" && has) {
            if (!number(value, 1, nodes_max, s.nodes)) {
                error = "--nodes must be 1 to " + std::to_string(nodes_max);
                return false;
            }
        } else if (key == "--busy-text" && has) {
            if (!read_text(value, s.busy_text, 65536)) {
                error = "--busy-text: cannot read " + value + " (a text or ANSI file up to 64 KB)";
                return false;
            }
            s.busy_text = crlf(s.busy_text);
        } else if (key == "--log" && has) {
            s.log = value;
        } else if (key == "--charset" && has) {
            if (value != "cp437" && value != "utf8" && value != "auto") {
                error = "--charset takes cp437, utf8 or auto";
                return false;
            }
            charset = value;
        } else if (key == "--bbs-name" && has) {
            if (!printable(value, 39)) {
                error = "--bbs-name must be 1 to 39 printable ASCII characters";
                return false;
            }
            s.bbs_name = value;
        } else if (key == "--caller" && has) {
            if (!printable(value, caller_name_max)) {
                error = "--caller must be 1 to 25 printable ASCII characters";
                return false;
            }
            s.caller = value;
            s.caller_given = true;
        } else if (key == "--minutes" && has) {
            if (!number(value, 1, 999, s.minutes)) {
                error = "--minutes must be 1 to 999";
                return false;
            }
        } else if (key == "--rlogin-order" && has) {
            if (value == "rfc")
                s.order = RloginOrder::Rfc;
            else if (value == "name-first")
                s.order = RloginOrder::NameFirst;
            else {
                error = "--rlogin-order takes rfc or name-first";
                return false;
            }
        } else if (a == "--log-client-user") {
            s.log_client_user = true;
        } else if (key == "--per-address" && has) {
            if (!number(value, 1, 4096, s.per_address)) {
                error = "--per-address must be 1 to 4096";
                return false;
            }
        } else if (key == "--handshakes-per-address" && has) {
            if (!number(value, 1, 64, s.handshakes)) {
                error = "--handshakes-per-address must be 1 to 64";
                return false;
            }
        } else if (key == "--handshake-seconds" && has) {
            int seconds = 0;
            if (!number(value, 1, 60, seconds)) {
                error = "--handshake-seconds must be 1 to 60";
                return false;
            }
            s.handshake_ms = seconds * 1000;
        } else if (a.size() > 1 && a[0] == '-') {
            // Also reached by a flag with a value, such as --telnet=1. A lone "-" is too short for
            // this branch and is taken as the DATA folder.
            error = "unknown option '" + a + "' (see --help)";
            return false;
        } else {
            if (!s.data.empty()) {
                error = "one DATA folder only (see --help)";
                return false;
            }
            s.data = a;
        }
    }
    if (s.data.empty()) {
        error = "no DATA folder given (see --help)";
        return false;
    }
    if (s.boards_given) {
        std::string text, why;
        if (!read_text(s.boards_file, text, 1 << 20)) {
            error = "--boards: cannot read " + s.boards_file;
            return false;
        }
        if (!parse_boards(text, s.boards, why)) {
            error = "--boards: " + s.boards_file + ": " + why;
            return false;
        }
    }
    if (s.mode == Mode::Rlogin) {
        if (s.caller_given) {
            error = "--caller and --rlogin: the linking board names each caller";
            return false;
        }
        if (!s.boards_given) {
            error = "--rlogin needs the linking boards (--boards=FILE)";
            return false;
        }
    } else {
        for (const Board &b : s.boards)
            if (!b.secret.empty()) {
                error = "--boards: board " + b.name + " has a secret, which only --rlogin takes";
                return false;
            }
    }
    // Decided here because the mode may come after --charset. A given charset wins in every mode;
    // without one, rlogin gets "auto" and the other modes "".
    s.charset = charset.empty() && s.mode == Mode::Rlogin ? "auto" : charset;
    // Made absolute, so a later change of directory does not move the log: "x.log" given in /srv
    // becomes "/srv/x.log". If getcwd fails the path stays relative; an empty one stays empty, for
    // no log.
    if (!s.log.empty() && s.log[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            s.log = std::string(cwd) + "/" + s.log;
    }
    return true;
}

} // namespace serve
