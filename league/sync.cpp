// "stakora league sync": packets in, this board's champions merged, packets
// out, bulletins written, all under the league's lock.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "league/league.h"

namespace league {

// Milliseconds that sync() waits for a lock held elsewhere, here 30 seconds, before it gives up.
int lockwaitms = 30000;

namespace {

// The league packets in a folder, by name.
std::vector<std::string> packetsin(const std::string &folder)
{
    std::vector<std::string> out;
    DIR *d = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as one without packets, not as an error.
    if (!d)
        return out;
    const std::string ext = packetext;
    while (dirent *e = ::readdir(d)) {
        // Takes "1a2b3c4d.stk" but neither a bare ".stk" nor a hidden file. A refused packet,
        // renamed to "1a2b3c4d.stk.bad", no longer ends in the extension, so the next sync passes
        // over it.
        std::string name = e->d_name;
        if (name.size() > ext.size() && name[0] != '.' &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            out.push_back(joinpath(folder, name));
    }
    ::closedir(d);
    // readdir gives names in no set order; sorting makes the order of import repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

uint64_t lastseen(const State &s, const std::string &board)
{
    for (const Seen &x : s.seen)
        if (x.board == board)
            return x.serial;
    // An unknown sender reads as serial 0, so its first packet needs a serial of at least 1 to be
    // taken.
    return 0;
}

void markseen(State &s, const std::string &board, uint64_t serial)
{
    // Overwrites the record in place, so a sender keeps a single one; importone calls this only
    // with a serial above the last.
    for (Seen &x : s.seen)
        if (x.board == board) {
            x.serial = serial;
            return;
        }
    s.seen.push_back(Seen{board, serial});
}

// The link folder of a sender ("" when its packets come in the inbound).
std::string inboxof(const Membership &m, const Address &a)
{
    for (const Member &x : m.senders())
        if (x.address == a)
            return x.inbox;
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
    if (m.ishub && !m.ismember(p.from))
        return "from " + from + ", which is not a member of the league";
    if (!m.ishub && p.from != m.hub)
        return "from " + from + ", which is not the league's hub " + addresstext(m.hub);
    // Folder and sender must agree both ways: a link's folder holds only that link's packets, and
    // a sender with such a folder is not accepted through the general inbound.
    if (via && !(via->address == p.from))
        return "from " + from + ", but it came in the inbound folder of " +
               addresstext(via->address) + "'s link";
    if (!via && !inboxof(m, p.from).empty())
        return "from " + from + ", whose packets come only in its link's folder " +
               inboxof(m, p.from);
    // The hub's packet carries the whole table, entries of many boards, so the checks below run
    // only when this board is the hub.
    if (!m.ishub)
        return "";
    // A member speaks for its own board only, under a name of its own.
    for (const Entry &e : p.entries)
        if (e.board != from || e.boardname != p.boardname)
            return "member " + from + " sent an entry of board " + e.board + " (\"" + e.boardname +
                   "\"): only the hub sends other boards' entries";
    if (p.boardname == m.boardname)
        return "member " + from + " calls itself \"" + p.boardname + "\", the hub's name";
    // Keeps a board name tied to one address in the table: if 1:2/3 has entries as "Attic", a
    // packet from 1:2/4 under that name is refused.
    for (const Entry &e : s.table)
        if (e.boardname == p.boardname && e.board != from)
            return "member " + from + " calls itself \"" + p.boardname + "\", the name of " +
                   e.board;
    return "";
}

// One packet file: taken, known already, or refused (then kept as .bad).
void importone(const Membership &m, State &s, const std::string &path, const Member *via,
               SyncCounts &c)
{
    std::string bytes, fault;
    Packet p;
    if (!readfile(path, bytes, packetmaxbytes))
        fault = "larger than " + std::to_string(packetmaxbytes) + " bytes, or unreadable";
    else
        fault = decodepacket(bytes, p);
    // Runs only after a successful decode, since decodepacket fills `p` as its last step.
    if (fault.empty())
        fault = senderfault(m, s, p, via);
    if (!fault.empty()) {
        logproblem(path + ": refused: " + fault + "; nothing changed (kept as .bad)");
        std::rename(path.c_str(), (path + ".bad").c_str());
        c.refused++;
        return;
    }
    const std::string from = addresstext(p.from);
    const uint64_t last = lastseen(s, from);
    // An equal serial is a duplicate, a lower one is stale: with 1700000005 taken last, 1700000005
    // is dropped and 1700000006 is merged.
    if (p.serial <= last) {
        lognote(path + ": from " + from + ", serial " + std::to_string(p.serial) +
                ", already known (last taken " + std::to_string(last) +
                "): duplicate or stale, nothing changed");
        c.stale++;
    } else {
        bool changed = mergeentries(s.table, p.entries);
        // Recorded even when the merge changed nothing, so a second copy of this packet counts as
        // known.
        markseen(s, from, p.serial);
        lognote(path + ": taken from " + from + ", serial " + std::to_string(p.serial) + ", " +
                std::to_string(p.entries.size()) + " entries" +
                (changed ? ", the league table changed" : ", nothing new"));
        c.changed = c.changed || changed;
        c.taken++;
    }
    ::unlink(path.c_str());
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

// Sends `entries` to `to` unless the same went there within resendhours.
void exportto(const Membership &m, State &s, const Address &to, const std::vector<Entry> &entries,
              SyncCounts &c)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const uint32_t digest = digestof(entries);
    Sent *last = sentto(s, addresstext(to));
    // With resendhours 24 the limit is 86400 seconds: unchanged entries sent 86399 seconds ago are
    // held back, at 86400 they go out again. Changed entries go at once.
    if (last->digest == digest && last->when > 0 &&
        now - last->when < static_cast<int64_t>(m.resendhours) * 3600)
        return;
    Packet p;
    p.league = m.league;
    p.from = m.address;
    p.boardname = m.boardname;
    // Receivers drop serials that do not rise. The clock keeps them rising if league.dat is lost,
    // and the +1 does so for several packets in one second or a clock set back: last 1700000000
    // and now 1699999000 give 1700000001.
    p.serial = std::max<uint64_t>(s.serial + 1, static_cast<uint64_t>(now));
    p.entries = entries;
    const std::string bytes = encodepacket(p);
    char leaf[32];
    // Eight hex digits and the extension; hashing sender, receiver and serial gives packets to
    // different members different names, barring a CRC collision.
    std::snprintf(
        leaf, sizeof leaf, "%08x%s",
        crc32(addresstext(m.address) + ">" + addresstext(to) + "#" + std::to_string(p.serial)),
        packetext);
    std::string fault = sendfile(m, to, leaf, bytes);
    if (!fault.empty()) {
        logproblem("packet for " + addresstext(to) + " not sent: " + fault);
        return;
    }
    // Noted only after the send succeeded; a failed one leaves digest and time as they were, so
    // the next sync tries again.
    s.serial = p.serial;
    last->digest = digest;
    last->when = now;
    c.sent++;
    lognote("sent to " + addresstext(to) + ": serial " + std::to_string(p.serial) + ", " +
            std::to_string(entries.size()) + " entries, " + std::to_string(bytes.size()) +
            " bytes");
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

// Returns an exit code: 0 when done or when the board is in no league, 1 on failure. `counts` is
// filled only when the run reaches its end.
int sync(const std::string &dir, SyncCounts *counts)
{
    SyncCounts c;
    Membership m;
    int got = membershipof(dir, m);
    if (got <= 0) {
        if (got == 0)
            lognote("no " + joinpath(dir, cfgname) + ": this board is in no league");
        return got == 0 ? 0 : 1;
    }
    const std::string statepath = joinpath(dir, tablename);
    // Taken before the state is read and held until return, so two syncs cannot both start from
    // the same table and overwrite each other's result.
    StateLock lock(statepath, lockwaitms);
    if (!lock.held()) {
        logproblem(statepath + ".lck: the league's lock stays taken; nothing done");
        return 1;
    }
    State s;
    std::string error;
    // Stops here rather than go on with a partly read state, which writestate would then put in
    // place of the file.
    if (!readstate(statepath, s, error)) {
        logproblem(error + "; nothing done");
        return 1;
    }
    // An empty name means a new state. For another league everything is dropped, including the
    // serials seen and the record of what was sent.
    if (!s.league.empty() && s.league != m.league) {
        lognote("the league is now \"" + m.league + "\" (was \"" + s.league +
                "\"): its table starts empty");
        s = State{};
    }
    s.league = m.league;
    warnunsecure(m);
    for (const std::string &path : packetsin(m.inbound))
        importone(m, s, path, nullptr, c);
    for (const Member &x : m.senders())
        if (!x.inbox.empty() && x.inbox != m.inbound)
            for (const std::string &path : packetsin(x.inbox))
                importone(m, s, path, &x, c);
    std::vector<Entry> own;
    // Not fatal: packets already merged must still be passed on and saved.
    if (!readchampions(dir, m, own, error))
        logproblem(error + "; this board's champions are not in this sync");
    if (mergeentries(s.table, own))
        c.changed = true;
    // A receiver refuses a packet of more than leaguesize entries, so only the best ones stay.
    std::sort(own.begin(), own.end(), ranksbefore);
    if (own.size() > static_cast<size_t>(leaguesize))
        own.resize(leaguesize);
    // The hub sends each member the merged table, already cut to size by mergeentries. A member
    // sends just its own champions, because the hub's senderfault refuses entries of other boards.
    if (m.ishub)
        for (const Member &to : m.members)
            exportto(m, s, to.address, s.table, c);
    else
        exportto(m, s, m.hub, own, c);
    // Comes after the exports because they change the serial and the sent records.
    if (!writestate(statepath, s, error)) {
        logproblem(error);
        return 1;
    }
    writebulletins(m, s);
    if (counts)
        *counts = c;
    return 0;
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
