// "stakora league sync": packets in, this board's champions merged, packets
// out, bulletins written, all under the league's lock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "league/league.h"
#include "platform/files/files.h"

namespace league {

int lockwaitms = 30000;
int busywaitms = 10000;

namespace {

bool endswithstk(const std::string &name)
{
    const std::string ext = packetext;
    if (name.size() <= ext.size())
        return false;
    for (size_t i = 0; i < ext.size(); i++)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) != ext[i])
            return false;
    return true;
}

// The league packets in a folder, by name: *.stk in any case (a mailer may
// write upper case), those named with a leading dot too (refused, so that
// the sysop hears of them).
std::vector<std::string> packetsin(const std::string &folder)
{
    std::vector<std::string> names, out;
    files::list_folder(folder, names);
    for (const std::string &name : names)
        if (endswithstk(name))
            out.push_back(joinpath(folder, name));
    return out;
}

Seen *seenof(State &s, const std::string &board)
{
    for (Seen &x : s.seen)
        if (x.board == board)
            return &x;
    return nullptr;
}

// The link folder of a sender ("" when its packets come in the inbound).
std::string inboxof(const Membership &m, const Address &a)
{
    for (const Member &x : m.senders())
        if (x.address == a)
            return x.inbox;
    return "";
}

std::string entrytext(const Entry &e) { return "board " + e.board + " (\"" + e.boardname + "\")"; }

// Why a member's entries are not its own to send ("" when they are): a
// board speaks for itself, a regional hub for its region too.
std::string rightsfault(const Membership &m, const State &s, const Packet &p, const Member &x)
{
    const std::string from = addresstext(p.from);
    const bool regional = !x.region.empty();
    for (const Entry &e : p.entries) {
        Address a;
        parseaddress(e.board, a);
        const bool own = a == p.from && e.boardname == p.boardname;
        const bool region = std::find(x.region.begin(), x.region.end(), a) != x.region.end();
        if (!own && !region)
            return regional ? "regional hub " + from + " sent an entry of " + entrytext(e) +
                                  ", which is not in its region"
                            : "member " + from + " sent an entry of " + entrytext(e) +
                                  ": only the hub sends other boards' entries";
    }
    if (p.boardname == m.boardname)
        return "member " + from + " calls itself \"" + p.boardname + "\", the hub's name";
    for (const Entry &e : p.entries) {
        if (e.boardname == m.boardname && e.board != addresstext(m.address))
            return "member " + from + " sent " + entrytext(e) + ", the hub's name";
        for (const Entry &t : s.table)
            if (t.boardname == e.boardname && t.board != e.board)
                return e.board == from ? "member " + from + " calls itself \"" + e.boardname +
                                             "\", the name of " + t.board
                                       : "regional hub " + from + " sent " + entrytext(e) +
                                             ", the name of " + t.board;
    }
    return "";
}

// Why this board does not take the packet from its sender ("" when it
// does); `via` is the board whose link folder the packet was in, or null.
std::string senderfault(const Membership &m, const State &s, const Packet &p, const Member *via)
{
    const std::string from = addresstext(p.from);
    if (p.league != m.league)
        return "for the league \"" + p.league + "\", not \"" + m.league + "\"";
    if (p.from == m.address)
        return "from this board's own address " + from;
    const Member *x = m.member(p.from);
    const bool fromhub = !m.istop && p.from == m.hub;
    if (!x && !fromhub)
        return m.istop   ? "from " + from + ", which is not a member of the league"
               : m.ishub ? "from " + from + ", which is neither a member of this regional hub " +
                               "nor its hub " + addresstext(m.hub)
                         : "from " + from + ", which is not the league's hub " + addresstext(m.hub);
    if (via && !(via->address == p.from))
        return "from " + from + ", but it came in the inbound folder of " +
               addresstext(via->address) + "'s link";
    if (!via && !inboxof(m, p.from).empty())
        return "from " + from + ", whose packets come only in its link's folder " +
               inboxof(m, p.from);
    std::string fault = x ? rightsfault(m, s, p, *x) : "";
    for (const Entry &e : p.entries)
        if (fault.empty() && !gamefault(e).empty())
            fault = "a forgery: the entry of " + e.name + " on " + entrytext(e) +
                    " is none a game can give: " + gamefault(e);
    return fault;
}

// A packet read and taken stays in its folder until league.dat holds it.
struct Import {
    std::vector<std::string> done; // removed once the state is on disk
};

// One packet file: taken, known already, or refused (then kept as .bad).
void importone(const Membership &m, State &s, const std::string &path, const Member *via,
               SyncCounts &c, Import &im)
{
    std::string bytes, fault, error;
    Packet p;
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const int got = leaf[0] == '.' ? 1 : readfile(path, bytes, packetmaxbytes, error);
    if (got == 0)
        return; // gone meanwhile
    if (got == -2) {
        logproblem(error + "; left where it is for the next sync");
        c.unread++;
        return;
    }
    if (leaf[0] == '.')
        fault = "a name that starts with a dot, which no mailer gives a packet";
    else if (got < 0)
        fault = error.substr(path.size() + 2);
    else
        fault = decodepacket(bytes, p);
    if (fault.empty())
        fault = senderfault(m, s, p, via);
    if (!fault.empty()) {
        const std::string aside = renameaside(path, "bad");
        logproblem(path + ": refused: " + fault + "; nothing changed (kept as " +
                   (aside.empty() ? "it is: " + std::string(std::strerror(errno))
                                  : aside.substr(aside.rfind('/') + 1)) +
                   ")");
        c.refused++;
        return;
    }
    const std::string from = addresstext(p.from);
    Seen *seen = seenof(s, from);
    const bool restarted =
        seen && !seen->epoch.empty() && !p.epoch.empty() && seen->epoch != p.epoch;
    if (seen && !restarted && p.serial <= seen->serial) {
        lognote(path + ": from " + from + ", serial " + std::to_string(p.serial) +
                ", already known (last taken " + std::to_string(seen->serial) +
                "): duplicate or stale, nothing changed");
        c.stale++;
    } else {
        if (restarted) {
            // It lost what it had: everything goes to it again now.
            lognote(from + " started again from nothing (epoch " + p.epoch + ", was " +
                    seen->epoch + "): this board sends it everything again");
            for (Sent &x : s.sent)
                if (x.board == from)
                    x.digest = 0, x.when = 0;
        }
        if (!seen) {
            s.seen.push_back(Seen{from, 0, ""});
            seen = &s.seen.back();
        }
        bool changed = mergeentries(s.table, p.entries);
        seen->serial = p.serial;
        if (!p.epoch.empty())
            seen->epoch = p.epoch;
        lognote(path + ": taken from " + from + ", serial " + std::to_string(p.serial) + ", " +
                std::to_string(p.entries.size()) + " entries" +
                (changed ? ", the league table changed" : ", nothing new"));
        c.changed = c.changed || changed;
        c.taken++;
    }
    im.done.push_back(path);
}

void warnunsecure(const Membership &m)
{
    // When both settings name the same folder, sync() does read its packets, and the warning would
    // be untrue.
    if (m.unsecure.empty() || m.unsecure == m.inbound)
        return;
    for (const std::string &path : packetsin(m.unsecure))
        logproblem(path + ": a league packet in the non-secure inbound (from a session without "
                          "password) is never read; nothing changed");
}

uint32_t digestof(const std::vector<Entry> &entries)
{
    // Only the entries are filled in. Serial and sender keep their defaults, so equal entries in
    // equal order give an equal digest, although the serial of the real packet rises each time.
    Packet p;
    p.entries = entries;
    return crc32(encodepacket(p));
}

Sent *sentto(State &s, const std::string &board)
{
    for (Sent &x : s.sent)
        if (x.board == board)
            return &x;
    // A zero `when` marks a board to which nothing was sent yet. Adding a record may move the
    // vector, so a pointer from an earlier call must not be used after this one.
    s.sent.push_back(Sent{board, 0, 0});
    return &s.sent.back();
}

int64_t nowms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sends `entries` to `to` unless the same went there within resendhours.
// Every packet of one sync has the serial `serial`: the sender's clock in
// milliseconds, or one more than the last when the clock went back.
void exportto(const Membership &m, State &s, const Address &to, const std::vector<Entry> &entries,
              uint64_t serial, SyncCounts &c)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const uint32_t digest = digestof(entries);
    Sent *last = sentto(s, addresstext(to));
    if (last->digest == digest && last->when > 0 &&
        now - last->when < static_cast<int64_t>(m.resendhours) * 3600)
        return;
    Packet p;
    p.league = m.league;
    p.from = m.address;
    p.boardname = m.boardname;
    p.serial = serial;
    p.epoch = s.epoch;
    p.entries = entries;
    const std::string bytes = encodepacket(p);
    char leaf[32];
    std::snprintf(
        leaf, sizeof leaf, "%08x%s",
        crc32(addresstext(m.address) + ">" + addresstext(to) + "#" + std::to_string(p.serial)),
        packetext);
    std::string fault = sendfile(m, to, leaf, bytes, busywaitms);
    if (!fault.empty()) {
        logproblem("packet for " + addresstext(to) + " not sent: " + fault);
        c.unsent++;
        return;
    }
    s.serial = p.serial;
    last->digest = digest;
    last->when = now;
    c.sent++;
    lognote("sent to " + addresstext(to) + ": serial " + std::to_string(p.serial) + ", " +
            std::to_string(entries.size()) + " entries, " + std::to_string(bytes.size()) +
            " bytes");
}

// What a regional hub sends up: the entries of its table that are its own
// or its region's.
std::vector<Entry> regionof(const Membership &m, const std::vector<Entry> &table)
{
    std::vector<Entry> out;
    for (const Entry &e : table) {
        Address a;
        if (parseaddress(e.board, a) && m.speaksfor(a))
            out.push_back(e);
    }
    return out;
}

// Drops the entries no game can give (taken before they were refused).
void dropimpossible(std::vector<Entry> &table, const std::string &where)
{
    for (auto it = table.begin(); it != table.end();) {
        const std::string why = gamefault(*it);
        if (why.empty()) {
            ++it;
            continue;
        }
        logproblem(where + ": the entry of " + it->name + " on " + entrytext(*it) +
                   " is none a game can give (" + why + "): left out of the league table");
        it = table.erase(it);
    }
}

void writebulletins(const Membership &m, const State &s)
{
    std::string error;
    // A bulletin that cannot be written is only logged; the state is already saved and sync()
    // still returns 0.
    if (!replacefile(m.bulletin, plainbulletin(m.league, s.table), error))
        logproblem(error);
    if (!replacefile(m.ansibulletin, ansibulletin(m.league, s.table), error))
        logproblem(error);
}

} // namespace

// The membership of `dir`: 1 read, 0 none, -1 wrong (said on the log).
static int membershipof(const std::string &dir, Membership &m)
{
    std::string error;
    int got = readmembership(dir, joinpath(dir, cfgname), m, error);
    if (got < 0)
        logproblem(error);
    return got;
}

int sync(const std::string &dir, SyncCounts *counts)
{
    SyncCounts c;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        logproblem(dir + ": no such folder (the door's folder, with league.cfg); nothing done");
        return 1;
    }
    Membership m;
    int got = membershipof(dir, m);
    if (got <= 0) {
        if (got == 0)
            lognote("no " + joinpath(dir, cfgname) + ": this board is in no league");
        return got == 0 ? 0 : 1;
    }
    const std::vector<std::string> missing = missingfolders(m);
    for (const std::string &line : missing)
        logproblem(joinpath(dir, cfgname) + ": " + line + "; nothing done");
    if (!missing.empty())
        return 1;
    const std::string statepath = joinpath(dir, tablename);
    StateLock lock(statepath, lockwaitms);
    if (!lock.held()) {
        logproblem(statepath + ".lck: the league's lock stays taken; nothing done");
        return 1;
    }
    for (const std::string &path : {statepath, m.bulletin, m.ansibulletin})
        removetemporaries(path);
    State s;
    std::string error;
    if (!readstate(statepath, s, error)) {
        logproblem(error + "; nothing done");
        return 1;
    }
    if (!s.league.empty() && s.league != m.league) {
        lognote("the league is now \"" + m.league + "\" (was \"" + s.league +
                "\"): its table starts empty");
        s = State{};
    }
    if (s.epoch.empty()) {
        s.epoch = newepoch();
        lognote(statepath + ": a new state, epoch " + s.epoch);
    }
    s.league = m.league;
    dropimpossible(s.table, statepath);
    warnunsecure(m);
    Import im;
    for (const std::string &path : packetsin(m.inbound))
        importone(m, s, path, nullptr, c, im);
    for (const Member &x : m.senders())
        if (!x.inbox.empty() && x.inbox != m.inbound)
            for (const std::string &path : packetsin(x.inbox))
                importone(m, s, path, &x, c, im);
    std::vector<Entry> own;
    if (!readchampions(dir, m, own, error))
        logproblem(error + "; this board's champions are not in this sync");
    dropimpossible(own, joinpath(dir, "hiscore.dat"));
    if (mergeentries(s.table, own))
        c.changed = true;
    std::sort(own.begin(), own.end(), ranksbefore);
    if (own.size() > static_cast<size_t>(leaguesize))
        own.resize(leaguesize);
    const uint64_t serial = std::max<uint64_t>(s.serial + 1, static_cast<uint64_t>(nowms()));
    if (!m.istop)
        exportto(m, s, m.hub, m.ishub ? regionof(m, s.table) : own, serial, c);
    for (const Member &to : m.members)
        exportto(m, s, to.address, s.table, serial, c);
    if (!writestate(statepath, s, error)) {
        logproblem(error + "; the packets taken stay in the inbound for the next sync");
        return 1;
    }
    for (const std::string &path : im.done)
        removefile(path);
    writebulletins(m, s);
    if (counts)
        *counts = c;
    return c.unsent > 0 || c.unread > 0 ? 2 : 0;
}

// Takes no lock and changes nothing. Unlike sync(), it returns 1 when the board is in no league,
// as there is no table to print.
int show(const std::string &dir)
{
    Membership m;
    int got = membershipof(dir, m);
    if (got <= 0) {
        if (got == 0)
            std::fprintf(stderr, "stakora: league: no %s: this board is in no league\n",
                         joinpath(dir, cfgname).c_str());
        return 1;
    }
    State s;
    std::string error;
    if (!readstate(joinpath(dir, tablename), s, error)) {
        logproblem(error);
        return 1;
    }
    std::fputs(showtable(m.league, s.table).c_str(), stdout);
    return 0;
}

} // namespace league
