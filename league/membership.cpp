// league.cfg: who is in the league and where the mailer's folders are. One
// "key value" a line; blank lines and lines starting with # are skipped.
//   league   NAME           the league's name (every board writes the same)
//   address  Z:N/F[.P]      this board's FTN address
//   board    NAME           this board's name, shown beside its entries
//   hub      Z:N/F[.P] [PATH]  the hub's address; the hub writes its own, or "self"
//   member   Z:N/F[.P] [PATH]  the hub only: one line per member board
//                           PATH: the mailer's inbound of that link alone
//                           (binkd's ibox); its packets are then read there only
//   outbound PATH           the mailer's outbound for this board's zone
//   inbound  PATH           the mailer's secure inbound
//   unsecure PATH           optional: the non-secure inbound, never read,
//                           only watched for league packets to warn of
//   spool    PATH           optional: where packets wait (league.out)
//   bulletin PATH           optional: plain bulletin (LEAGUE.TXT)
//   ansi     PATH           optional: ANSI bulletin (LEAGUE.ANS)
//   resend   HOURS          optional: an unchanged table is sent again after (24)
// Relative paths are taken from the folder of stkr.cfg.
#include <algorithm>
#include <sstream>

#include "league/league.h"

namespace league {

const char cfgname[] = "league.cfg";

std::vector<Member> Membership::senders() const
{
    return ishub ? members : std::vector<Member>{Member{hub, hubinbox}};
}

bool Membership::ismember(const Address &a) const
{
    return std::any_of(members.begin(), members.end(),
                       [&a](const Member &m) { return m.address == a; });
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
    if (!m.ishub && !m.members.empty())
        return "member lines on a board that is not the hub";
    if (m.ishub && m.members.empty())
        return "the hub has no member lines";
    return "";
}

int readmembership(const std::string &dir, const std::string &path, Membership &m,
                   std::string &error)
{
    std::string bytes;
    if (!readfile(path, bytes, 1 << 20))
        return 0;
    m = Membership();
    m.spool = "league.out";
    m.bulletin = "LEAGUE.TXT";
    m.ansibulletin = "LEAGUE.ANS";
    bool gotaddress = false, gothub = false, hubself = false;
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
        if (key == "league" || key == "board") {
            for (unsigned char c : value)
                if (c < 0x20 || c == 0x7F)
                    fault = "a control character in the " + key + " name";
            if (value.empty() || value.size() > static_cast<size_t>(boardmax))
                fault = "the " + key + " name must have 1 to " + std::to_string(boardmax) +
                        " characters";
            (key == "league" ? m.league : m.boardname) = value;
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
            else
                m.members.push_back(Member{a, inbox});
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
            return -1;
        }
    }
    if (hubself)
        m.hub = m.address;
    m.ishub = gotaddress && gothub && m.hub == m.address;
    if (m.ishub && m.ismember(m.address)) // the hub's own line in its list
        m.members.erase(std::remove_if(m.members.begin(), m.members.end(),
                                       [&m](const Member &x) { return x.address == m.address; }),
                        m.members.end());
    std::string fault = missing(m, gotaddress, gothub);
    if (!fault.empty()) {
        error = path + ": " + fault;
        return -1;
    }
    for (std::string *p : {&m.outbound, &m.inbound, &m.unsecure, &m.spool, &m.bulletin,
                           &m.ansibulletin, &m.hubinbox})
        if (!p->empty())
            *p = joinpath(dir, *p);
    for (Member &x : m.members)
        if (!x.inbox.empty())
            x.inbox = joinpath(dir, x.inbox);
    return 1;
}

} // namespace league
