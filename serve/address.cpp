// IP addresses as the trust checks compare them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "serve/serve.h"

namespace serve {

namespace {

// An IPv4-mapped IPv6 address becomes its IPv4 one.
void unmap(Address &a)
{
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // The last four bytes of a mapped address are its IPv4 parts. They are saved before the reset,
    // which wipes them along with the v6 flag; afterwards the caller compares equal to the same
    // one seen over plain IPv4.
    if (a.v6 && std::memcmp(a.bytes, prefix, 12) == 0) {
        uint8_t v4[4];
        std::memcpy(v4, a.bytes + 12, 4);
        a = Address{};
        std::memcpy(a.bytes, v4, 4);
    }
}

// Dotted IPv4 with one to three digits a part (leading zeros allowed, as
// inet_pton does not).
bool parse_dotted(const std::string &t, uint8_t out[4])
{
    int part = 0;
    size_t i = 0;
    while (part < 4) {
        int value = 0, digits = 0;
        // A fourth digit is read only so that 0001 is refused as too long, which also keeps value
        // at 9999 or less however long the input. Parts are decimal: 010 gives 10, not octal 8.
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 4)
            value = value * 10 + (t[i++] - '0'), digits++;
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        out[part++] = static_cast<uint8_t>(value);
        if (part < 4) {
            if (i >= t.size() || t[i] != '.')
                return false;
            i++;
        }
    }
    // No dot is taken after the fourth part, so a trailing dot or any other text fails here.
    return i == t.size();
}

} // namespace

bool Address::operator==(const Address &o) const
{
    return v6 == o.v6 && std::memcmp(bytes, o.bytes, v6 ? 16 : 4) == 0;
}

bool parse_address(const std::string &text, Address &out)
{
    std::string t = text;
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        t = t.substr(1, t.size() - 2);
    Address a;
    if (t.find(':') == std::string::npos) {
        if (!parse_dotted(t, a.bytes))
            return false;
        out = a;
        return true;
    }
    // 45 characters is the longest textual IPv6 address. A zone after "%" is refused because
    // Address has no place for it.
    if (t.size() > 45 || t.find('%') != std::string::npos)
        return false;
    in6_addr six{};
    if (::inet_pton(AF_INET6, t.c_str(), &six) != 1)
        return false;
    a.v6 = true;
    std::memcpy(a.bytes, &six, 16);
    unmap(a);
    out = a;
    return true;
}

std::string address_text(const Address &a)
{
    char text[64];
    if (!a.v6) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.bytes[0], a.bytes[1], a.bytes[2],
                      a.bytes[3]);
        return text;
    }
    // Groups are written without "::" shortening, high byte first: bytes 0x20 0x01 give "2001",
    // and loopback gives "0:0:0:0:0:0:0:1".
    std::string out;
    for (int g = 0; g < 8; g++) {
        std::snprintf(text, sizeof text, "%s%x", g ? ":" : "",
                      unsigned(a.bytes[2 * g]) << 8 | a.bytes[2 * g + 1]);
        out += text;
    }
    return out;
}

// The port is dropped and out stays untouched for other families, such as a Unix socket.
bool address_of(const sockaddr_storage &ss, Address &out)
{
    Address a;
    if (ss.ss_family == AF_INET) {
        std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in *>(&ss)->sin_addr, 4);
    } else if (ss.ss_family == AF_INET6) {
        a.v6 = true;
        std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6 *>(&ss)->sin6_addr, 16);
        unmap(a);
    } else {
        return false;
    }
    out = a;
    return true;
}

// When getpeername fails, its errno is left for take_connection, which tests for ENOTCONN.
bool peer_of(int fd, Address &out)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    return ::getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) == 0 && address_of(ss, out);
}

} // namespace serve
