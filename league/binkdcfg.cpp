// The parts of binkd's configuration a league depends on: its addresses,
// inbound folders, domains (outbounds) and node lines. Words are split at
// blanks, "double quotes" keep blanks, a word starting with # ends the line.
//   domain NAME PATH ZONE          the outbound of ZONE; other zones beside it
//   node ADDR [-opts] [HOSTS [PASSWORD [FLAVOUR [OBOX [IBOX]]]]]   "-": none
#include <sstream>

#include "league/league.h"

namespace league {

// Turns the text of binkd's configuration into a BinkdConfig and answers lookups on it: a node
// line by address, an outbound folder by zone. parsebinkd splits each line into words and acts on
// the first one, handing node lines to readnode. While it runs it looks into its own half-filled
// result through node(), so a repeated address is noticed and the earlier line stays. Node lines
// it cannot use and lines naming further files become notes; unknown keywords are passed over
// silently.
const BinkdNode *BinkdConfig::node(const Address &a) const
{
    for (const BinkdNode &n : nodes)
        if (n.address == a)
            return &n;
    return nullptr;
}

// The first zone of the first domain has the bare folder; another zone gets its number as a suffix
// of at least three hex digits: with "/out" and first zone 2, zone 2 gives "/out" and zone 26
// gives "/out.01a". The result is empty when there is no domain or the first one kept no zone.
std::string BinkdConfig::outboundfor(unsigned zone) const
{
    if (domains.empty() || domains[0].zones.empty())
        return "";
    const BinkdDomain &d = domains[0];
    std::string out = d.outbound;
    // Trailing slashes go first, or "/out/" would yield "/out/.01a", a name inside the folder.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (zone == d.zones[0])
        return out;
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%03x", zone);
    return out + ext;
}

// The words of a line.
static std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string w;
        // A missing closing quote takes the rest of the line; "" is kept as an empty word, so
        // later words hold their positions.
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            w = line.substr(i + 1, end == std::string::npos ? end : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

static bool takesvalue(const std::string &option) { return option == "-bw" || option == "-pipe"; }

// A node line's words after "node"; "" when understood.
static std::string readnode(const std::vector<std::string> &w, BinkdNode &n)
{
    std::vector<std::string> pos;
    for (size_t j = 1; j < w.size(); j++) {
        // A lone "-" is no option and keeps its place: "ADDR -bw 5 - secret" leaves ADDR, "-" and
        // "secret", so the password is still at index 2.
        if (w[j].size() > 1 && w[j][0] == '-') {
            if (takesvalue(w[j]))
                j++;
            continue;
        }
        pos.push_back(w[j]);
    }
    if (pos.empty() || !parseaddress(pos[0], n.address))
        return "a node line without a full address (zone:net/node[.point])";
    auto at = [&pos](size_t i) { return i < pos.size() && pos[i] != "-" ? pos[i] : ""; };
    n.password = at(2);
    n.ibox = at(5);
    return "";
}

std::string parsebinkd(const std::string &text, BinkdConfig &c, std::vector<std::string> &notes)
{
    c = BinkdConfig();
    std::stringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        const std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        const std::string where = "line " + std::to_string(n) + ": ";
        if (w[0] == "address") {
            for (size_t j = 1; j < w.size(); j++) {
                Address a;
                if (parseaddress(w[j], a))
                    c.addresses.push_back(a);
            }
        } else if (w[0] == "inbound" && w.size() >= 2) {
            c.inbound = w[1];
        } else if (w[0] == "inbound-nonsecure" && w.size() >= 2) {
            // An alias-for line has no folder as its third word, so it must not become a domain.
            c.unsecure = w[1];
        } else if (w[0] == "domain" && w.size() >= 4 && w[2] != "alias-for") {
            BinkdDomain d;
            d.name = w[1];
            d.outbound = w[2];
            for (size_t j = 3; j < w.size(); j++) {
                unsigned zone = 0;
                // stoul throws on a word without a number or with one too large; zone then stays 0
                // and is dropped below.
                try {
                    zone = static_cast<unsigned>(std::stoul(w[j]));
                } catch (...) {
                }
                if (zone > 0 && zone < 32768)
                    d.zones.push_back(zone);
            }
            c.domains.push_back(d);
        } else if (w[0] == "node") {
            BinkdNode node;
            node.line = n;
            std::string fault = readnode(w, node);
            if (!fault.empty())
                notes.push_back(where + fault + ": not checked");
            else if (const BinkdNode *was = c.node(node.address))
                notes.push_back(where + "node " + addresstext(node.address) +
                                " given twice (first on line " + std::to_string(was->line) +
                                "): binkd takes the first");
            else
                c.nodes.push_back(node);
        } else if (w[0] == "include" || w[0] == "passwords") {
            notes.push_back(where + w[0] + " " + (w.size() > 1 ? w[1] : "") +
                            ": not read by the check (its lines are not checked)");
        }
    }
    return "";
}

} // namespace league
