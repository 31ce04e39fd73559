// league.cfg: who is in the league and where the mailer's folders are. One
// "key value" a line; blank lines and lines starting with # are skipped.
//   league   NAME           the league's name (every board writes the same)
//   address  Z:N/F[.P]      this board's FTN address
//   board    NAME           this board's name, shown beside its entries
//   tier     top|regional|board  optional: where the board stands (checked
//                           against its hub and member lines)
//   hub      Z:N/F[.P] [PATH]  the hub above; the top hub writes its own, or "self"
//   member   Z:N/F[.P] [PATH]  a hub (top or regional): one line per member
//                           PATH: the mailer's inbound of that link alone
//                           (binkd's ibox); its packets are then read there only
//   region   Z:N/F[.P] Z:N/F[.P]...  a hub: member (a regional hub) first, then
//                           the boards of its region, whose entries it sends up
//                           (repeatable per member)
//   outbound PATH           the mailer's outbound for this board's zone
//   inbound  PATH           the mailer's secure inbound
//   unsecure PATH           optional: the non-secure inbound, never read,
//                           only watched for league packets to warn of
//   spool    PATH           optional: where packets wait (league.out)
//   bulletin PATH           optional: plain bulletin (LEAGUE.TXT)
//   ansi     PATH           optional: ANSI bulletin (LEAGUE.ANS)
//   resend   HOURS          optional: an unchanged table is sent again after (24)
// Every key but member and region is given once. Relative paths are taken
// from the folder of stkr.cfg.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "league/league.h"

namespace league {

const char cfgname[] = "league.cfg";

const char *tiername(Tier t)
{
    return t == Tier::top ? "top" : t == Tier::regional ? "regional" : "board";
}

std::vector<Member> Membership::senders() const
{
    std::vector<Member> out = members;
    if (!istop)
        out.push_back(Member{hub, hubinbox, {}});
    return out;
}

std::vector<Address> Membership::destinations() const
{
    std::vector<Address> out;
    if (!istop)
        out.push_back(hub);
    for (const Member &x : members)
        out.push_back(x.address);
    return out;
}

const Member *Membership::member(const Address &a) const
{
    for (const Member &x : members)
        if (x.address == a)
            return &x;
    return nullptr;
}

bool Membership::ismember(const Address &a) const { return member(a) != nullptr; }

bool Membership::speaksfor(const Address &a) const
{
    if (a == address || ismember(a))
        return true;
    for (const Member &x : members)
        if (std::find(x.region.begin(), x.region.end(), a) != x.region.end())
            return true;
    return false;
}

static std::string trimmed(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Checks what every board needs; "" when the membership is whole.
static std::string missing(const Membership &m, bool gotaddress, bool gothub)
{
    if (m.league.empty())
        return "no league line";
    if (!gotaddress)
        return "no address line";
    if (m.boardname.empty())
        return "no board line";
    if (!gothub)
        return "no hub line";
    if (m.outbound.empty())
        return "no outbound line";
    if (m.inbound.empty())
        return "no inbound line";
    if (m.istop && m.members.empty())
        return "the hub has no member lines";
    return "";
}

// Why the tier line does not fit the hub and member lines ("" when it does).
static std::string tierfault(const Membership &m, const std::string &said)
{
    if (said.empty() || said == tiername(m.tier))
        return "";
    if (said != "top" && said != "regional" && said != "board")
        return "tier \"" + said + "\" is none of top, regional, board";
    if (said == "board" && m.ishub)
        return "member lines on a board that is not a hub (tier board)";
    if (said == "top")
        return "tier top, but the hub line names " + addresstext(m.hub) + ", not self";
    if (said == "regional" && m.istop)
        return "tier regional, but the hub line says self (the top hub)";
    return "tier regional, but there are no member lines";
}

// A region line: the member first, then its boards. "" when sound.
static std::string readregion(const std::string &value,
                              std::vector<std::pair<Address, Address>> &out)
{
    std::stringstream in(value);
    std::string word;
    Address hub, a;
    bool first = true;
    while (in >> word) {
        if (!parseaddress(word, a))
            return "\"" + word + "\" is not an FTN address (zone:net/node[.point])";
        if (first)
            hub = a, first = false;
        else
            out.push_back({hub, a});
    }
    if (first || out.empty())
        return "region takes a member's address and then the boards of its region";
    return "";
}

int readmembership(const std::string &dir, const std::string &path, Membership &m,
                   std::string &error)
{
    std::string bytes;
    int got = readfile(path, bytes, 1 << 20, error);
    if (got <= 0)
        return got < 0 ? -1 : 0;
    return parsemembership(dir, path, bytes, m, error) ? 1 : -1;
}

bool parsemembership(const std::string &dir, const std::string &path, const std::string &bytes,
                     Membership &m, std::string &error)
{
    m = Membership();
    m.spool = "league.out";
    m.bulletin = "LEAGUE.TXT";
    m.ansibulletin = "LEAGUE.ANS";
    bool gotaddress = false, gothub = false, hubself = false;
    std::string tier;
    std::map<std::string, int> once;                  // key: its line
    std::vector<std::pair<Address, Address>> regions; // (member, board)
    std::stringstream in(bytes);
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t gap = line.find_first_of(" \t");
        const std::string key = line.substr(0, gap);
        const std::string value = gap == std::string::npos ? "" : trimmed(line.substr(gap));
        const std::string where = path + ": line " + std::to_string(n) + ": ";
        std::string fault;
        Address a;
        if (key != "member" && key != "region") {
            auto [at, fresh] = once.emplace(key, n);
            if (!fresh) {
                error = where + "key \"" + key + "\" given twice (first on line " +
                        std::to_string(at->second) + ")";
                return false;
            }
        }
        if (key == "league" || key == "board") {
            for (unsigned char c : value)
                if (c < 0x20 || c == 0x7F)
                    fault = "a control character in the " + key + " name";
            if (value.empty() || value.size() > static_cast<size_t>(boardmax))
                fault = "the " + key + " name must have 1 to " + std::to_string(boardmax) +
                        " characters";
            (key == "league" ? m.league : m.boardname) = value;
        } else if (key == "tier") {
            tier = value;
        } else if (key == "region") {
            fault = readregion(value, regions);
        } else if (key == "address" || key == "hub" || key == "member") {
            size_t split = value.find_first_of(" \t");
            const std::string word = value.substr(0, split);
            const std::string inbox =
                split == std::string::npos ? "" : trimmed(value.substr(split));
            if (key == "hub" && value == "self")
                hubself = gothub = true;
            else if (!parseaddress(word, a))
                fault = "\"" + word + "\" is not an FTN address (zone:net/node[.point])";
            else if (key == "address" && !inbox.empty())
                fault = "address takes no folder";
            else if (key == "address")
                m.address = a, gotaddress = true;
            else if (key == "hub")
                m.hub = a, m.hubinbox = inbox, gothub = true;
            else if (m.ismember(a))
                fault = "member " + addresstext(a) + " given twice";
            else
                m.members.push_back(Member{a, inbox, {}});
        } else if (key == "outbound" || key == "inbound" || key == "unsecure" || key == "spool" ||
                   key == "bulletin" || key == "ansi") {
            std::string &to = key == "outbound"   ? m.outbound
                              : key == "inbound"  ? m.inbound
                              : key == "unsecure" ? m.unsecure
                              : key == "spool"    ? m.spool
                              : key == "bulletin" ? m.bulletin
                                                  : m.ansibulletin;
            to = value;
            if (value.empty())
                fault = "no path after " + key;
        } else if (key == "resend") {
            try {
                m.resendhours = static_cast<unsigned>(std::stoul(value));
            } catch (...) {
                fault = "resend takes a number of hours";
            }
        } else {
            fault = "unknown key \"" + key + "\"";
        }
        if (!fault.empty()) {
            error = where + fault;
            return false;
        }
    }
    if (hubself)
        m.hub = m.address;
    m.istop = gotaddress && gothub && m.hub == m.address;
    if (m.istop && m.ismember(m.address)) // the hub's own line in its list
        m.members.erase(std::remove_if(m.members.begin(), m.members.end(),
                                       [&m](const Member &x) { return x.address == m.address; }),
                        m.members.end());
    m.ishub = m.istop || !m.members.empty();
    m.tier = m.istop ? Tier::top : m.ishub ? Tier::regional : Tier::board;
    std::string fault = missing(m, gotaddress, gothub);
    if (fault.empty())
        fault = tierfault(m, tier);
    for (const auto &[hub, board] : regions) {
        if (!fault.empty())
            break;
        Member *x = nullptr;
        for (Member &y : m.members)
            if (y.address == hub)
                x = &y;
        if (!x)
            fault = "region of " + addresstext(hub) + ", which has no member line";
        else if (m.speaksfor(board) && !(board == hub))
            fault = "board " + addresstext(board) + " of the region of " + addresstext(hub) +
                    " is already this board, a member or in a region";
        else if (!(board == hub))
            x->region.push_back(board);
    }
    if (!fault.empty()) {
        error = path + ": " + fault;
        return false;
    }
    for (std::string *p : {&m.outbound, &m.inbound, &m.unsecure, &m.spool, &m.bulletin,
                           &m.ansibulletin, &m.hubinbox})
        if (!p->empty())
            *p = joinpath(dir, *p);
    for (Member &x : m.members)
        if (!x.inbox.empty())
            x.inbox = joinpath(dir, x.inbox);
    return true;
}

static bool isfolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> missingfolders(const Membership &m)
{
    std::vector<std::string> out;
    auto need = [&out](const std::string &path, const std::string &what) {
        if (!path.empty() && !isfolder(path))
            out.push_back(
                what + " " + path + " is no folder: nothing would ever be " +
                (what == "outbound" ? "sent (binkd never looks where it is not)" : "read there"));
    };
    need(m.inbound, "inbound");
    need(m.outbound, "outbound");
    need(m.unsecure, "unsecure");
    if (!m.istop)
        need(m.hubinbox, "the folder of the hub " + addresstext(m.hub) + "'s link");
    for (const Member &x : m.members)
        need(x.inbox, "the folder of member " + addresstext(x.address) + "'s link");
    return out;
}

} // namespace league
