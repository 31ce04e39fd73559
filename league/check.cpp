// "stakora league check": league.cfg beside the door against the mailer's
// binkd.cfg, every misfit a line: what sync refuses too (a key twice, a
// folder that is none), and what only the two files side by side show.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "league/league.h"

namespace league {

// The folder as the system names it (itself when it cannot be resolved).
static std::string real(const std::string &path)
{
    // Slashes are stripped before resolving because a folder that does not exist is compared by
    // this text: "/in/" and "/in" then still match. "/" itself stays.
    char full[PATH_MAX];
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return ::realpath(p.c_str(), full) ? std::string(full) : p;
}

// Two names match when they reach the same folder, through a symbolic link too; a relative name is
// taken from the current directory.
static bool same(const std::string &a, const std::string &b) { return real(a) == real(b); }

// The misfits of one link (the hub above, or a member).
static void checklink(const Membership &m, const BinkdConfig &b, const std::string &cfg,
                      const char *role, const Address &a, const std::string &inbox,
                      std::vector<std::string> &out)
{
    const std::string who = std::string(role) + " " + addresstext(a);
    const BinkdNode *n = b.node(a);
    // Everything below reads the node line, so without one this misfit stands alone for the link.
    if (!n) {
        out.push_back(cfg + ": " + who +
                      " has no node line: binkd never calls it, and takes its session as one "
                      "without password (its packets are never read)");
        return;
    }
    const std::string at = cfg + ": line " + std::to_string(n->line) + ": ";
    if (n->password.empty())
        out.push_back(at + who +
                      " has no password: its packets come in the non-secure inbound and are "
                      "never read");
    // At most one folder misfit is reported per link: a folder in league.cfg alone, two different
    // folders, or a folder on the node line alone. The last is accepted when it is the common
    // inbound. Two empty names pass here; the common inbound is compared once, in check().
    if (!inbox.empty() && n->ibox.empty())
        out.push_back(at + who + "'s link folder is " + inbox +
                      " in league.cfg, but its node line names none: binkd puts its files in " +
                      (b.inbound.empty() ? "the inbound" : b.inbound));
    else if (!inbox.empty() && !same(inbox, n->ibox))
        out.push_back(at + who + "'s link folder is " + inbox +
                      " in league.cfg, but the node line's is " + n->ibox);
    else if (inbox.empty() && !n->ibox.empty() && !same(n->ibox, m.inbound))
        out.push_back(at + who + "'s node line puts its files in " + n->ibox +
                      ", which league.cfg does not name (member or hub line): never read");
}

// Goes on after a failure so that one run lists as much as it can; the side-by-side tests need
// both files read. Returns 0 when nothing was found and 1 otherwise, with the findings on standard
// output.
int check(const std::string &dir, const std::string &binkdcfg)
{
    std::vector<std::string> out;
    Membership m;
    std::string error;
    const std::string cfgpath = joinpath(dir, cfgname);
    // Positive: the membership was read; 0: no file; negative: error says why. What m holds is
    // used below only in the positive case.
    int got = readmembership(dir, cfgpath, m, error);
    if (got == 0)
        out.push_back(cfgpath + ": no such file: this board is in no league");
    else if (got < 0)
        out.push_back(error);
    if (got > 0)
        for (const std::string &line : missingfolders(m))
            out.push_back(cfgpath + ": " + line);
    std::string text;
    BinkdConfig b;
    std::vector<std::string> notes;
    const bool readb = readfile(binkdcfg, text, 1 << 20, error) > 0;
    if (!readb) {
        out.push_back(binkdcfg + ": " +
                      (error.empty() ? "no such file (the mailer's configuration)" : error));
    } else {
        // Notes count as misfits: a single include line is enough for a result of 1, even if all
        // else agrees.
        parsebinkd(text, b, notes);
        for (const std::string &note : notes)
            out.push_back(binkdcfg + ": " + note);
    }
    if (got > 0 && readb) {
        bool ours = false;
        for (const Address &a : b.addresses)
            ours = ours || a == m.address;
        if (!ours)
            out.push_back(binkdcfg + ": this board's address " + addresstext(m.address) +
                          " is not among binkd's address lines");
        // The empty name is tested apart because same() finds two empty names equal.
        if (b.inbound.empty() || !same(m.inbound, b.inbound))
            out.push_back(cfgpath + ": inbound " + m.inbound + " is not binkd's inbound " +
                          (b.inbound.empty() ? "(none)" : b.inbound) +
                          ": binkd never puts packets there");
        if (!m.unsecure.empty() && (b.unsecure.empty() || !same(m.unsecure, b.unsecure)))
            out.push_back(cfgpath + ": unsecure " + m.unsecure +
                          " is not binkd's inbound-nonsecure " +
                          (b.unsecure.empty() ? "(none)" : b.unsecure));
        // Taken for the board's own zone: with "/out" and first zone 2, a board in zone 1 must
        // name "/out.001".
        const std::string outb = b.outboundfor(m.address.zone);
        if (outb.empty() || !same(m.outbound, outb))
            out.push_back(cfgpath + ": outbound " + m.outbound + " is not binkd's outbound " +
                          (outb.empty() ? "(no domain line)" : outb) + " of zone " +
                          std::to_string(m.address.zone) + ": binkd never looks there");
        // The top board has no hub above it, so its links are the members alone.
        if (!m.istop)
            checklink(m, b, binkdcfg, "the hub", m.hub, m.hubinbox, out);
        for (const Member &x : m.members)
            checklink(m, b, binkdcfg, "member", x.address, x.inbox, out);
    }
    for (const std::string &line : out)
        std::printf("%s\n", line.c_str());
    // An empty list implies that both files were read, as each failure above added a line; so m is
    // filled in here.
    if (out.empty())
        std::printf("%s and %s fit: %s board %s of the league \"%s\", %zu link%s\n",
                    cfgpath.c_str(), binkdcfg.c_str(), tiername(m.tier),
                    addresstext(m.address).c_str(), m.league.c_str(), m.destinations().size(),
                    m.destinations().size() == 1 ? "" : "s");
    return out.empty() ? 0 : 1;
}

} // namespace league
