// League packets: a small text file, one field per line, a CRC-32 at the end.
//
//   STKLEAGUE 2                       magic and version (1: without the epoch line)
//   league <name>                     the league
//   from <zone:net/node[.point]>      the sender
//   board <name>                      the sender's board name
//   serial <n>                        rises with every packet the sender makes
//   epoch <16 hex digits>             the sender's state identity (version 2)
//   entries <k>                       0 to 15
//   <k lines: board TAB board name TAB player TAB score TAB level TAB rows
//             TAB MM/DD/YYYY TAB id>
//   crc <8 hex digits>                CRC-32 of every byte before this line
//
// Lines end in LF; names are CP437 bytes without control characters.
#include <cstdio>
#include <cstdlib>

#include "league/league.h"
#include "platform/files/crc32.h"

namespace league {

const char packetext[] = ".stk";

uint32_t crc32(const std::string &bytes) { return files::crc32_of(bytes.data(), bytes.size()); }

std::string encodepacket(const Packet &p)
{
    std::string t = "STKLEAGUE " + std::to_string(p.version) + "\n";
    t += "league " + p.league + "\n";
    t += "from " + addresstext(p.from) + "\n";
    t += "board " + p.boardname + "\n";
    t += "serial " + std::to_string(p.serial) + "\n";
    if (p.version >= 2)
        t += "epoch " + p.epoch + "\n";
    t += "entries " + std::to_string(p.entries.size()) + "\n";
    for (const Entry &e : p.entries)
        t += e.board + "\t" + e.boardname + "\t" + e.name + "\t" + std::to_string(e.score) + "\t" +
             std::to_string(e.level) + "\t" + std::to_string(e.rows) + "\t" + e.date + "\t" + e.id +
             "\n";
    char crc[24];
    std::snprintf(crc, sizeof crc, "crc %08x\n", crc32(t));
    return t + crc;
}

// Splits the lines (each must end in LF).
static bool splitlines(const std::string &bytes, std::vector<std::string> &lines)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            return false;
        lines.push_back(bytes.substr(at, lf - at));
        at = lf + 1;
    }
    return true;
}

// "key value": the value, or false when the line has another key.
static bool field(const std::string &line, const char *key, std::string &value)
{
    const std::string k = std::string(key) + " ";
    if (line.compare(0, k.size(), k) != 0)
        return false;
    value = line.substr(k.size());
    return true;
}

// A decimal number of at most `maxv`, digits only.
static bool decimal(const std::string &s, uint64_t maxv, uint64_t &out)
{
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (maxv - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

static std::string decodeentry(const std::string &line, Entry &e)
{
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
        size_t tab = line.find('\t', at);
        f.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos)
            break;
        at = tab + 1;
    }
    if (f.size() != 8)
        return "an entry has " + std::to_string(f.size()) + " fields, not 8";
    uint64_t score, level, rows;
    if (!decimal(f[3], 0xFFFFFFFFu, score) || !decimal(f[4], 255, level) ||
        !decimal(f[5], 65535, rows))
        return "an entry's score, level or rows is not a number in range";
    e.board = f[0];
    e.boardname = f[1];
    e.name = f[2];
    e.score = static_cast<uint32_t>(score);
    e.level = static_cast<unsigned>(level);
    e.rows = static_cast<unsigned>(rows);
    e.date = f[6];
    e.id = f[7];
    std::string fault = entryfault(e);
    return fault.empty() ? "" : "an entry's " + fault;
}

std::string decodepacket(const std::string &bytes, Packet &p)
{
    if (bytes.size() > static_cast<size_t>(packetmaxbytes))
        return "larger than " + std::to_string(packetmaxbytes) + " bytes";
    std::vector<std::string> lines;
    if (!splitlines(bytes, lines) || lines.size() < 7)
        return "not a league packet (cut short)";
    std::string v;
    if (!field(lines[0], "STKLEAGUE", v))
        return "not a league packet";
    // The checksum first: a damaged packet says nothing else reliably.
    std::string crc;
    const std::string &last = lines.back();
    if (!field(last, "crc", crc) || crc.size() != 8)
        return "no checksum line";
    const std::string body = bytes.substr(0, bytes.size() - last.size() - 1);
    char want[9];
    std::snprintf(want, sizeof want, "%08x", crc32(body));
    if (crc != want)
        return "bad checksum (" + crc + ", the bytes give " + want + ")";
    uint64_t n;
    if (!decimal(v, 1000000, n) || n < 1 || n > static_cast<uint64_t>(packetversion))
        return "unknown version " + v;
    Packet r;
    r.version = static_cast<int>(n);
    const size_t head = r.version >= 2 ? 7 : 6; // lines before the entries
    if (lines.size() < head + 1)
        return "not a league packet (cut short)";
    std::string from, serial, count;
    if (!field(lines[1], "league", r.league) || !field(lines[2], "from", from) ||
        !field(lines[3], "board", r.boardname) || !field(lines[4], "serial", serial) ||
        (r.version >= 2 && !field(lines[5], "epoch", r.epoch)) ||
        !field(lines[head - 1], "entries", count))
        return "malformed header";
    if (r.version >= 2 && (r.epoch.size() != 16 ||
                           r.epoch.find_first_not_of("0123456789abcdef") != std::string::npos))
        return "malformed epoch";
    std::string fault = textfault("league name", r.league, boardmax);
    if (fault.empty())
        fault = textfault("board name", r.boardname, boardmax);
    if (!fault.empty())
        return "the header's " + fault;
    if (!parseaddress(from, r.from) || addresstext(r.from) != from)
        return "sender \"" + from + "\" is not an FTN address";
    if (!decimal(serial, UINT64_MAX, r.serial))
        return "malformed serial";
    if (!decimal(count, 1000000, n))
        return "malformed entry count";
    if (n > static_cast<uint64_t>(leaguesize))
        return std::to_string(n) + " entries, more than " + std::to_string(leaguesize);
    if (lines.size() != head + 1 + n)
        return "entry count " + std::to_string(n) + " does not match the lines";
    for (uint64_t i = 0; i < n; i++) {
        Entry e;
        fault = decodeentry(lines[head + i], e);
        if (!fault.empty())
            return fault;
        r.entries.push_back(e);
    }
    p = std::move(r);
    return "";
}

} // namespace league
