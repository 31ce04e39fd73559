// FTN addresses: zone:net/node[.point][@domain].
#include <cstdlib>

#include "league/league.h"

namespace league {

// Reads a decimal number of at most `maxv` at s[i]; advances i.
static bool number(const std::string &s, size_t &i, unsigned maxv, unsigned &out)
{
    size_t start = i;
    unsigned long v = 0;
    // The six-digit cap keeps v from overflowing; a seventh digit stays unread and makes the
    // caller's next check fail.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 6) {
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        i++;
    }
    if (i == start || v > maxv)
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

bool parseaddress(const std::string &text, Address &a)
{
    // Without an '@', find gives npos and substr takes the whole text. A domain is dropped
    // unchecked.
    std::string s = text.substr(0, text.find('@'));
    size_t i = 0;
    Address r;
    // The size test must precede s[i++], which also steps over the colon.
    if (!number(s, i, 32767, r.zone) || r.zone == 0 || i >= s.size() || s[i++] != ':')
        return false;
    if (!number(s, i, 32767, r.net) || i >= s.size() || s[i++] != '/')
        return false;
    if (!number(s, i, 32767, r.node))
        return false;
    if (i < s.size() && s[i] == '.') {
        i++;
        if (!number(s, i, 32767, r.point))
            return false;
    }
    if (i != s.size())
        return false;
    // Set only once everything has parsed, so a failure leaves a as it was.
    a = r;
    return true;
}

std::string addresstext(const Address &a)
{
    std::string t =
        std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    // Point 0 is omitted: 2:50/7.0 comes back as 2:50/7.
    if (a.point)
        t += "." + std::to_string(a.point);
    return t;
}

} // namespace league
