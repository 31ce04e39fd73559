// The platform's own settings: leading options up to "--", and the same
// settings from STAKORA_* environment variables (options win).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/host/charset.h"
#include "platform/machine.h"

namespace pc {

namespace {

// ---- The kinds: one table each, for parsing, names and --help ------------

// One row of --help: the option as typed and what it does, one string per
// line. Rows whose `usage` is too long put the text on the lines below.
struct HelpRow {
    // Without the "--" prefix for line kinds: line_help puts "--comN=" in front. The other callers
    // pass the whole option.
    std::string usage;
    // May be empty: the row then ends after its usage, and the row below carries the text for
    // both, as the two connect forms do.
    std::vector<std::string> about;
};

// parse_line matches `name` only in rows with `option` set, while line_kind_name looks at every
// row, so a kind that is not offered still has a name to print.
struct LineKindInfo {
    LineKind kind;
    const char *name;
    bool option;               // offered by --comN (Peer is for tests)
    std::vector<HelpRow> help; // usage without the "--comN=" in front
};

// The table is built on the first call and shared after that. Row order shows: it is the order of
// the backends in error messages and, but for "none", in --help.
const std::vector<LineKindInfo> &line_kinds()
{
    static const std::vector<LineKindInfo> kinds = {
        {LineKind::None, "none", true, {{"none", {"no line (the default)"}}}},
        {LineKind::Listen,
         "listen",
         true,
         {{"listen:[ADDRESS:]PORT",
           {"wait for one telnet caller on a TCP port",
            std::string("(address ") + DEFAULT_HOST + " when not given)"}}}},
        {LineKind::Connect,
         "connect",
         true,
         {{"connect:HOST:PORT[,telnet]", {}},
          {"connect:/PATH[,telnet]",
           {"connect to a TCP port or Unix socket that the",
            "BBS opened for the door (raw unless ,telnet)"}}}},
        {LineKind::Fd,
         "fd",
         true,
         {{"fd:NUMBER[,telnet]", {"a socket inherited as a descriptor"}},
          {"fd:IN,OUT[,telnet]", {"or two (a pipe each way)"}}}},
        {LineKind::Stdio, "stdio", true, {{"stdio", {"the caller on standard input and output"}}}},
        {LineKind::Serial, "serial", true, {{"serial:/dev/DEVICE", {"a real serial port"}}}},
        {LineKind::Pty, "pty", true, {{"pty", {"a new pseudo-terminal; its name is printed"}}}},
        {LineKind::Peer, "peer", false, {}},
    };
    return kinds;
}

// The same split as for lines: `option` limits what apply accepts and what the lists show, not
// what console_kind_name can name.
struct ConsoleKindInfo {
    ConsoleKind kind;
    const char *name;
    bool option; // offered by --console (Memory is for tests)
};

const ConsoleKindInfo kConsoleKinds[] = {
    {ConsoleKind::Curses, "curses", true},
    {ConsoleKind::None, "none", true},
    {ConsoleKind::Memory, "memory", false},
};

// `alias` is matched by parse_uart but never listed, so "16550" works while messages and --help
// show "16550a".
struct UartModelInfo {
    UartModel model;
    const char *name;
    const char *alias; // also accepted; nullptr for none
};

// line_help prints the first row's name as the default model, so moving rows changes what --help
// claims.
const UartModelInfo kUartModels[] = {
    {UartModel::U16550A, "16550a", "16550"},
    {UartModel::U16450, "16450", nullptr},
    {UartModel::U8250, "8250", nullptr},
};

// The names offered, in table order: "a, b or c" for messages, "a|b|c" for
// --help.
template <typename Table, typename Offered>
std::string name_list(const Table &table, Offered offered, const char *join = ", ",
                      const char *last_join = " or ")
{
    // The offered names are collected first, because the join before the last one differs and the
    // last offered row is not known while rows are still being skipped.
    std::vector<const char *> names;
    for (const auto &row : table)
        if (offered(row))
            names.push_back(row.name);
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // No join before the first name. With three names, i = 1 puts ", " and i = 2 puts " or ",
        // which gives "a, b or c"; two names give "a or b", and one name stands alone.
        if (i)
            out += i + 1 == names.size() ? last_join : join;
        out += names[i];
    }
    return out;
}

std::string line_kind_list()
{
    return name_list(line_kinds(), [](const LineKindInfo &k) { return k.option; });
}

// The usage column is this wide; the text starts two spaces after it.
constexpr size_t kUsageWidth = 31;

// Lays out one row with its text in column 33 (2 of indent and 31 of usage). A usage of up to 29
// characters shares its line with the first text line, so at least two blanks part them:
// "--uartN=16550a|16450|8250" has 25 and gets 6 blanks. From 30 on, all the text goes below.
void put_help_row(std::string &out, const HelpRow &row)
{
    size_t first = 0;
    out += "  " + row.usage;
    // The test for an empty `about` has to come first, since about[0] is read inside.
    if (!row.about.empty() && row.usage.size() <= kUsageWidth - 2) {
        out += std::string(kUsageWidth - row.usage.size(), ' ') + row.about[0];
        first = 1;
    }
    out += '\n';
    for (size_t i = first; i < row.about.size(); ++i)
        out += std::string(2 + kUsageWidth, ' ') + row.about[i] + '\n';
}

// Takes plain decimal digits only: no sign, blank or unit. `out` is also written when the number
// is outside lo..hi, so callers must go by the result.
bool parse_long(const std::string &text, long lo, long hi, long &out)
{
    // Nine digits make at most 999999999, which fits a 32-bit long, so strtol below cannot
    // overflow. Leading zeros count toward the nine.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out >= lo && out <= hi;
}

// Changes A to Z only, whatever the locale; other bytes stay as they are. Names and keywords go
// through it, while targets, paths and terminal types keep their case.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "HOST:PORT" with a port of 1..65535 (HOST may be "[v6]"); false otherwise.
bool host_port(const std::string &text)
{
    // The last colon parts host and port, so the colons inside "[::1]:2323" stay with the host.
    // ":2323" fails because its host is empty. The port is only checked here; the caller keeps the
    // text.
    const size_t colon = text.rfind(':');
    long port;
    return colon != std::string::npos && colon > 0 &&
           parse_long(text.substr(colon + 1), 1, 65535, port);
}

// Tells parse_line whether the part after an fd line's last comma is a second descriptor rather
// than a flag. The range is left to fd_target, so a number that is too large is still reported
// there.
bool all_digits(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "N" or "IN,OUT", descriptor numbers.
bool fd_target(const std::string &text)
{
    long fd;
    // Splits at the first comma, so in "1,2,3" the second part is "2,3", which parse_long refuses.
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return parse_long(text, 0, 65535, fd);
    return parse_long(text.substr(0, comma), 0, 65535, fd) &&
           parse_long(text.substr(comma + 1), 0, 65535, fd);
}

// A line: BACKEND[:TARGET][,telnet]. `where` names the option or variable.
// The fd backend's target may itself hold a comma (IN,OUT).
bool parse_line(const std::string &value, LineConfig &line, const std::string &where,
                std::string &error)
{
    // Works from the end inward: first the flag after the last comma, then the backend name before
    // the first colon, then the target by the backend's own rule. `value` stays whole for the
    // error messages.
    std::string text = value;
    // Two variables, because ",raw" and no flag both leave telnet false, yet listen has to refuse
    // the one and accept the other.
    bool telnet = false, flagged = false;
    const size_t comma = text.rfind(',');
    if (comma != std::string::npos) {
        // "fd:3,4" gives "4" here, which is no flag but digits on an fd line, so the text stays
        // whole. "fd:3,4,telnet" loses only ",telnet".
        const std::string flag = lower(text.substr(comma + 1));
        if (flag == "telnet" || flag == "raw") {
            telnet = flag == "telnet";
            flagged = true;
            text = text.substr(0, comma);
        } else if (lower(text.substr(0, text.find(':'))) != "fd" || !all_digits(flag)) {
            error = where + ": unknown line flag \"" + text.substr(comma + 1) +
                    "\" (only ,telnet or ,raw)";
            return false;
        }
    }
    // The first colon ends the backend name; later ones belong to the target, as in
    // "connect:HOST:PORT".
    const size_t colon = text.find(':');
    const std::string name = lower(text.substr(0, colon));
    const std::string target = colon == std::string::npos ? "" : text.substr(colon + 1);
    // Kept apart from an empty target, so that "stdio:" is refused although "stdio" is right.
    const bool has_target = colon != std::string::npos;
    const LineKindInfo *info = nullptr;
    // Rows not offered are passed over, so "peer" ends as an unknown backend like any misspelt
    // name.
    for (const LineKindInfo &k : line_kinds())
        if (k.option && name == k.name)
            info = &k;
    if (!info) {
        error = where + ": unknown line backend \"" + name + "\" (" + line_kind_list() + ")";
        return false;
    }
    const LineKind kind = info->kind;
    // Returns false so that each case can set the error and leave in one statement.
    auto bad = [&](const std::string &want) {
        error = where + ": bad line \"" + value + "\" (want " + want + ")";
        return false;
    };
    switch (kind) {
    case LineKind::None:
    case LineKind::Stdio:
    case LineKind::Pty:
        if (has_target)
            return bad(name + " without a target");
        if (flagged)
            return bad(name + " without flags");
        // The target is empty here, and storing it matters: after STAKORA_COM1=listen:2323,
        // --com1=stdio must not keep the old address.
        line.target = target;
        break;
    case LineKind::Listen: {
        long port;
        if (!has_target)
            return bad("listen:PORT or listen:ADDRESS:PORT");
        // A bare port gets the default address in front, so the stored target has an address in
        // both forms.
        if (parse_long(target, 1, 65535, port)) {
            line.target = std::string(DEFAULT_HOST) + ":" + target;
        } else if (host_port(target)) {
            line.target = target;
        } else {
            return bad("listen:PORT or listen:ADDRESS:PORT");
        }
        // Only ",raw" gets here with an error; ",telnet" is accepted and changes nothing, since
        // listen sets telnet itself.
        if (flagged && !telnet)
            return bad("listen, which always speaks telnet");
        telnet = true;
        break;
    }
    case LineKind::Connect:
        // A target that starts with "/" or "." is taken as a socket path and not checked further;
        // anything else must be HOST:PORT. For "connect:" target[0] reads the string's closing
        // null, and host_port then refuses the empty text.
        if (!has_target || (target[0] != '/' && target[0] != '.' && !host_port(target)))
            return bad("connect:HOST:PORT or connect:/path/to/socket");
        line.target = target;
        break;
    case LineKind::Fd:
        if (!has_target || !fd_target(target))
            return bad("fd:NUMBER or fd:IN,OUT");
        line.target = target;
        break;
    case LineKind::Serial:
        // "serial:" has a target, but an empty one, hence both tests.
        if (!has_target || target.empty())
            return bad("serial:/dev/DEVICE");
        if (flagged)
            return bad("serial without flags");
        line.target = target;
        break;
    // Not reached, as the search above takes only rows with `option` set.
    case LineKind::Peer: return false; // not an option
    }
    // Backend and flag are set only when every check has passed, and both are set each time, so a
    // later setting for the same port replaces the telnet choice of an earlier one.
    line.backend = kind;
    line.telnet = telnet;
    return true;
}

// Leaves `model` as it was when the name is unknown.
bool parse_uart(const std::string &value, UartModel &model, const std::string &where,
                std::string &error)
{
    const std::string v = lower(value);
    for (const UartModelInfo &u : kUartModels)
        if (v == u.name || (u.alias && v == u.alias)) {
            model = u.model;
            return true;
        }
    error = where + ": unknown UART \"" + value + "\" (" +
            name_list(kUartModels, [](const UartModelInfo &) { return true; }) + ")";
    return false;
}

// Sets the kind of clock and the start time together. start_time_of in machine.cpp reads them when
// the machine is built.
bool parse_clock(const std::string &value, MachineConfig &cfg, const std::string &where,
                 std::string &error)
{
    const std::string v = lower(value);
    if (v == "real") {
        cfg.clock = ClockKind::Real;
        // A start time from an earlier setting would mean nothing on the host's clock, so it goes.
        cfg.start_time.clear();
        return true;
    }
    if (v == "virtual") {
        // Plain "virtual" leaves start_time alone: a time given by STAKORA_CLOCK still holds after
        // --clock=virtual. When there is none, start_time_of uses its own default.
        cfg.clock = ClockKind::Virtual;
        return true;
    }
    CivilTime t;
    // The prefix is matched in lower case, but the time is cut from `value` itself, past the 8
    // characters of "virtual:". start_time_of parses the stored text again without looking at the
    // result, so nothing unchecked may be stored.
    if (v.rfind("virtual:", 0) == 0 && parse_civil_time(value.substr(8), t)) {
        cfg.clock = ClockKind::Virtual;
        cfg.start_time = value.substr(8);
        // Index 10 is the place right after the ten characters of YYYY-MM-DD. A "T" there is
        // stored as a blank: "2026-01-01T08:30:00" becomes "2026-01-01 08:30:00".
        if (cfg.start_time[10] == 'T')
            cfg.start_time[10] = ' ';
        return true;
    }
    error = where + ": bad clock \"" + value +
            "\" (real, virtual or virtual:YYYY-MM-DD HH:MM:SS, a date DOS can hold: " +
            std::to_string(DOS_FIRST_YEAR) + " to " + std::to_string(DOS_LAST_YEAR) + ")";
    return false;
}

bool parse_flag(const std::string &value, bool &out, const std::string &where, std::string &error)
{
    const std::string v = lower(value);
    // An empty value means on, so "--paced=" and a variable that is set but empty both switch the
    // setting on. On a bad value `out` is left alone.
    if (v == "" || v == "1" || v == "yes" || v == "on" || v == "true")
        out = true;
    else if (v == "0" || v == "no" || v == "off" || v == "false")
        out = false;
    else {
        error = where + ": want 1 or 0, not \"" + value + "\"";
        return false;
    }
    return true;
}

// A terminal type as a front passes it on: printable ASCII, bounded.
bool parse_terminal_type(const std::string &value, std::string &out, const std::string &where,
                         std::string &error)
{
    bool ok = !value.empty() && value.size() <= 40;
    // Bytes from 128 up fail whether char is signed or not: as negative numbers they are not above
    // the blank, as positive ones they are not below 127.
    for (char c : value)
        ok = ok && c > ' ' && c < 127;
    if (!ok) {
        error = where + ": bad terminal type (1 to 40 printable characters, no blanks)";
        return false;
    }
    out = value;
    return true;
}

// What cfg alone cannot tell: whether the console was asked for or is still the default.
// parse_options needs this once all settings are in.
struct Seen {
    bool console = false;
};

// One setting NAME=VALUE, from an option ("--NAME=VALUE") or a variable.
// Returns false with `error` set; `known` false when NAME is no setting.
bool apply(const std::string &name, const std::string &value, bool has_value,
           const std::string &where, MachineConfig &cfg, Seen &seen, bool &known,
           std::string &error)
{
    // Set first, so that a known setting with a bad value keeps its own message; only a name that
    // matches nothing below clears it.
    known = true;
    auto need_value = [&]() {
        if (!has_value)
            error = where + " needs a value (" + where + "=...)";
        return has_value;
    };
    // Turns a name with a port digit into an index for cfg.com: "com1" gives 0, "com4" gives 3.
    // "com", "com5" and "com12" give -1 and end up as unknown.
    auto port_index = [&](const std::string &prefix) -> int {
        if (name.size() == prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.back() >= '1' && name.back() <= '4')
            return name.back() - '1';
        return -1;
    };
    int i;
    // need_value comes first in these conditions so that a missing value is reported as missing,
    // not as a bad line.
    if ((i = port_index("com")) >= 0)
        return need_value() && parse_line(value, cfg.com[i], where, error);
    if ((i = port_index("uart")) >= 0)
        return need_value() && parse_uart(value, cfg.com[i].model, where, error);
    if ((i = port_index("speed")) >= 0) {
        long speed;
        if (!need_value())
            return false;
        // Digits only, so "38400" passes and "38.4k" does not.
        if (!parse_long(value, 50, 115200, speed)) {
            error = where + ": bad line speed \"" + value + "\" (50 to 115200)";
            return false;
        }
        cfg.com[i].speed = speed;
        return true;
    }
    if ((i = port_index("charset")) >= 0) {
        if (!need_value())
            return false;
        if (!parse_charset(value, cfg.com[i].charset)) {
            error = where + ": unknown character set \"" + value + "\" (cp437, utf8 or auto)";
            return false;
        }
        return true;
    }
    if ((i = port_index("terminal")) >= 0)
        return need_value() && parse_terminal_type(value, cfg.com[i].terminal_type, where, error);
    // A switch may stand without a value: "--paced2" means on, "--paced2=0" off.
    if ((i = port_index("paced")) >= 0)
        return parse_flag(has_value ? value : "1", cfg.com[i].paced, where, error);
    // Writes the same per-port flags as pacedN, so the later setting wins: "--paced --paced2=0"
    // leaves COM2 unpaced, and the other way round all ports are paced.
    if (name == "paced") {
        bool on = false;
        if (!parse_flag(has_value ? value : "1", on, where, error))
            return false;
        for (LineConfig &l : cfg.com)
            l.paced = on;
        return true;
    }
    if (name == "console") {
        if (!need_value())
            return false;
        const std::string v = lower(value);
        for (const ConsoleKindInfo &k : kConsoleKinds)
            if (k.option && v == k.name) {
                cfg.console = k.kind;
                // Set for a variable as well as for an option; either counts as asking for this
                // console.
                seen.console = true;
                return true;
            }
        error = where + ": unknown console \"" + value + "\" (" +
                name_list(kConsoleKinds, [](const ConsoleKindInfo &k) { return k.option; }) + ")";
        return false;
    }
    if (name == "log") {
        if (!need_value())
            return false;
        // "--log=" has a value as far as need_value can tell, so the empty name is caught here.
        if (value.empty()) {
            error = where + " needs a file name";
            return false;
        }
        cfg.log_path = value;
        return true;
    }
    if (name == "clock")
        return need_value() && parse_clock(value, cfg, where, error);
    // Options are spelt with a hyphen, and the variable's name in lower case has an underscore;
    // both spellings have to stay.
    if (name == "busy-poll" || name == "busy_poll") {
        bool busy = false;
        if (!parse_flag(has_value ? value : "1", busy, where, error))
            return false;
        // The setting is the reverse of the field: busy polling on means no idle sleep.
        cfg.idle_sleep = !busy;
        return true;
    }
    if (name == "tick-by-tick" || name == "tick_by_tick")
        return parse_flag(has_value ? value : "1", cfg.tick_by_tick, where, error);
    // Leaves `error` unset; parse_options writes the message, as it has the argument as typed.
    known = false;
    return false;
}

// Read in this order, so PACED, coming after PACED1 to PACED4, decides for all four ports when it
// is set. In lower case each entry must be a name that apply knows, or parse_options would fail
// with no message.
const char *const kEnvSettings[] = {
    "COM1",     "COM2",     "COM3",      "COM4",      "UART1",        "UART2",
    "UART3",    "UART4",    "SPEED1",    "SPEED2",    "SPEED3",       "SPEED4",
    "PACED1",   "PACED2",   "PACED3",    "PACED4",    "CHARSET1",     "CHARSET2",
    "CHARSET3", "CHARSET4", "TERMINAL1", "TERMINAL2", "TERMINAL3",    "TERMINAL4",
    "PACED",    "CONSOLE",  "CLOCK",     "BUSY_POLL", "TICK_BY_TICK", "LOG",
};

} // namespace

// Unlike parse_line this searches the rows not offered too. A kind with no row gives "?", never a
// null pointer.
const char *line_kind_name(LineKind kind)
{
    for (const LineKindInfo &k : line_kinds())
        if (k.kind == kind)
            return k.name;
    return "?";
}

const char *console_kind_name(ConsoleKind kind)
{
    for (const ConsoleKindInfo &k : kConsoleKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

const char *uart_model_name(UartModel model)
{
    for (const UartModelInfo &u : kUartModels)
        if (u.model == model)
            return u.name;
    return "?";
}

// Returns the index in argv of the first program argument, or -1 with `error` set. "prog
// --com1=stdio -- -d x" gives 3, the place of "-d". With no program arguments the result is argc.
int parse_options(int argc, char **argv, MachineConfig &cfg, std::string &error)
{
    Seen seen;
    bool known = false;
    // Variables go first and options afterwards through the same apply, which is what lets options
    // win. The variable's full name is passed as `where`, so messages name it.
    for (const char *setting : kEnvSettings) {
        const std::string var = std::string("STAKORA_") + setting;
        const char *value = std::getenv(var.c_str());
        if (!value)
            continue;
        // A variable always counts as having a value, even an empty one: an empty STAKORA_COM1 is
        // an error, not the default.
        if (!apply(lower(setting), value, true, var, cfg, seen, known, error))
            return -1;
    }
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Steps past the "--" by hand, because the break skips the loop's own step.
            ++i;
            break;
        }
        // --help and --version (-h, -V): the first one given is answered.
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
            // Only a note for the caller. The loop goes on, so a wrong option after --help still
            // makes the call fail.
            if (!cfg.help && !cfg.version)
                (arg == "--help" || arg == "-h" ? cfg.help : cfg.version) = true;
            continue;
        }
        // The first argument that is not an option stays unread, and i is left on it as the
        // program's first. Since -h and -V are tested above, they reach the program only after
        // such an argument or after "--".
        if (arg.rfind("--", 0) != 0)
            break;
        const size_t eq = arg.find('=');
        // For "--com1=stdio" the "=" is at 6, so 4 characters from index 2 give "com1". With no
        // "=" npos serves as the count and takes the rest. Only the first "=" parts the two, so a
        // value may hold more.
        const std::string name = lower(arg.substr(2, eq == std::string::npos ? eq : eq - 2));
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        const std::string where = "--" + name;
        if (!apply(name, value, eq != std::string::npos, where, cfg, seen, known, error)) {
            if (!known)
                error = "unknown option " + arg +
                        " (see --help; put -- before program "
                        "arguments that start with --)";
            return -1;
        }
    }
    // Checked after all settings are read, since an option can still take a port off stdio that a
    // variable put there.
    int stdio_ports = 0;
    for (const LineConfig &l : cfg.com)
        stdio_ports += l.backend == LineKind::Stdio;
    if (stdio_ports > 1) {
        error = "only one COM port can be on stdio";
        return -1;
    }
    // Only a console that was asked for is an error here; without `seen` the choice below settles
    // it quietly as none.
    if (stdio_ports && seen.console && cfg.console == ConsoleKind::Curses) {
        error = "--console=curses cannot share the terminal with a COM port on stdio";
        return -1;
    }
    // Curses is the default only when no port is on stdio and both standard input and output are
    // terminals; one of them redirected is enough for none.
    if (!seen.console)
        cfg.console =
            (stdio_ports || !::isatty(0) || !::isatty(1)) ? ConsoleKind::None : ConsoleKind::Curses;
    return i;
}

namespace {

// The --comN rows (none last, as the default) and the --uartN row.
std::string line_help()
{
    std::string out;
    // "none" is the first row of the table but is wanted last here: pass 0 prints every other
    // offered kind, pass 1 only that one.
    for (int pass = 0; pass < 2; ++pass)
        for (const LineKindInfo &k : line_kinds())
            if (k.option && (k.kind == LineKind::None) == (pass == 1))
                for (const HelpRow &row : k.help)
                    put_help_row(out, {"--comN=" + row.usage, row.about});
    // Both joins are "|", so the last name is not set off by "or" as it is in messages.
    put_help_row(
        out, {"--uartN=" + name_list(
                               kUartModels, [](const UartModelInfo &) { return true; }, "|", "|"),
              {std::string("UART model (default ") + kUartModels[0].name + ")"}});
    return out;
}

// The text that options_help puts after this row begins with the rest of the row's description, so
// the two have to stay next to each other.
std::string console_help()
{
    std::string out;
    put_help_row(out,
                 {"--console=" + name_list(
                                     kConsoleKinds,
                                     [](const ConsoleKindInfo &k) { return k.option; }, "|", "|"),
                  {"the sysop's screen: this terminal, or none"}});
    return out;
}

} // namespace

std::string options_help(const std::string &program)
{
    // With no slash rfind gives npos, and adding 1 wraps to 0, so the whole name is kept. A path
    // that ends in a slash, or an empty one, leaves nothing, and the fixed name below steps in.
    std::string name = program.substr(program.rfind('/') + 1);
    if (name.empty())
        name = "stakora";
    // The --comN, --uartN and --console rows come from the tables; all other rows are written out
    // and must be kept in step with apply by hand. Their text is lined up with the column
    // put_help_row uses, so a new kUsageWidth means shifting them too.
    return "Usage: " + name + R"( [PLATFORM OPTIONS] [--] [PROGRAM ARGUMENTS]

The program runs on a stand-in PC. Its options come first, up to "--" or the
first argument that is not one of them; every option can also be given as an
environment variable (STAKORA_COM1=listen:2323, STAKORA_CONSOLE=none, ...);
options win over variables.

Serial ports (N is 1 to 4; a port left at none has nothing at its address):
)" + line_help() +
           R"(  --speedN=BPS                   line speed the BBS set, 50 to 115200 (38400)
  --paced, --pacedN              time bytes on the line by the line speed
                                 (default: as fast as the host line takes them)
  --charsetN=cp437|utf8|auto     what the caller's terminal shows: CP437 (the
                                 default, as BBS terminals and BBSes that
                                 translate expect), UTF-8 both ways, or auto:
                                 on a telnet line the terminal type that the
                                 caller reports decides (xterm, rxvt, screen,
                                 tmux, linux, putty, vt100: UTF-8; others
                                 CP437), elsewhere CP437
  --terminalN=TYPE               the caller's terminal type as a front that
                                 took the call learned it (an rlogin
                                 handshake): auto decides by it

Machine:
)" + console_help() +
           R"(                                 (default curses on a terminal, none when a
                                 port is on stdio or there is no terminal)
  --clock=real                   the host's clock (the default)
  --clock=virtual[:YYYY-MM-DD HH:MM:SS]
                                 a clock that jumps over idle time, starting
                                 at the given date and time
  --busy-poll                    never sleep while the program polls (for
                                 measuring; costs a whole core)
  --tick-by-tick                 wake a waiting program on every timer tick,
                                 not only when its next time-out is due (for
                                 comparing the two)
  --log=PATH                     append a line to PATH at each visit's start
                                 and end (node, caller, exit code and cause,
                                 time used) and for each error
  --help, -h                     this text
  --version, -V                  the program's name and version

Program arguments (after "--"):
  LOCAL                          play at the console (GENERIC.SYS)
  -d PATH                        read the drop file PATH instead of the one
                                 that stkr.cfg names (DOOR.SYS, DOOR32.SYS,
                                 PCBOARD.SYS, CALLINFO.BBS), so one folder
                                 serves every node

Files (in the folder the door starts in, unless a path is given):
  stkr.cfg                       four lines: the BBS's name, the drop file,
                                 the plain-text and the ANSI bulletin
  the drop file                  read at the start (-d or stkr.cfg line 2);
                                 only PCBOARD.SYS is written back
  hiscore.dat                    the fifteen champions, read and rewritten
                                 under a lock (nodes can share it)
  the two bulletins              rewritten after every game (stkr.cfg lines
                                 3 and 4)
  the log (--log)                appended to: one line per visit's start and
                                 end and per error, in the host's local time

Tools (in place of the door: )" +
           name + R"( [--log=PATH] TOOL ...; each tells all
its options with --help):
  league sync|show|check [FOLDER]
                                 the league of boards (league.cfg): trade the
                                 champions over binkd, print the league
                                 table, say what in the set-up does not fit
  serve [--telnet|--rlogin] [--boards=FILE] [--nodes=N]
        [--proxy-from=ADDR,...] [--busy-text=FILE] [--log=FILE]
        [--listen=ADDR:PORT] [OPTIONS] DATA
                                 the door server: a node for each caller, on
                                 standard input (systemd's Accept=yes) or on
                                 --listen; DATA is the door folder
  link HOST:PORT [--secret-file=FILE] [DOOR OPTIONS]
                                 a BBS's door that links its caller to a door
                                 server over rlogin
  champions [--dir=FOLDER] list|remove RANK|reset
                                 the door's champions table: show it, take
                                 the entry at RANK out, or start a new
                                 season (the old table kept beside it as
                                 hiscore.dat.season-FIRST-LAST)

Sysop's keys (at the node's console, while a caller is on):
  F5                             a shell ($SHELL); the caller is asked to wait
  F8                             the caller back to the BBS (exit code 3)
  F9                             the console's copy of the screen off or on
  F10                            chat with the caller (Esc ends it)
  Alt-H                          the next status view (help, port status)
  Alt-N, Alt-X                   after this caller the sysop takes the board,
                                 or the board exits (PCBoard's sysop next)
  F3, F4, F7                     the printer, page bell and caller alarm
                                 flags of PCBOARD.SYS

Exit codes (for BBSes that read them):
  0  normal return
  1  carrier lost, or the door could not start
  2  keyboard inactivity
  3  the sysop sent the caller back
  4  the caller's time is used up
  5  the caller logged off

Variables: STAKORA_COMN, STAKORA_UARTN, STAKORA_SPEEDN, STAKORA_CHARSETN,
STAKORA_TERMINALN, STAKORA_PACED, STAKORA_PACEDN, STAKORA_CONSOLE,
STAKORA_CLOCK, STAKORA_BUSY_POLL (1 or 0), STAKORA_TICK_BY_TICK (1 or 0),
STAKORA_LOG.
Wrong settings end the program with a message and exit code 1.

Examples:
  a door whose BBS passes the caller on standard input and output, with
  the node's DOOR32.SYS and a log shared by every node:
    )" + name +
           R"( --com1=stdio --log=/bbs/stakora.log -- -d /bbs/node1/door32.sys
  one telnet caller on port 2323, this terminal as the sysop's console:
    )" + name +
           R"( --com1=listen:2323 --charset1=auto --
)";
}

std::string version_text()
{
    // STAKORA_VERSION must be a quoted string literal, as it is joined to its neighbours when
    // compiled.
    return "stakora " STAKORA_VERSION "\n"
           "A falling-blocks puzzle game: a door for bulletin board systems.\n";
}

} // namespace pc
