// HAProxy's PROXY protocol header, version 1 (a text line) and 2 (binary),
// in front of a connection that a load balancer passes on.
#include <cstring>
#include <string>

#include "serve/serve.h"

namespace serve {

namespace {

// Reads the header from the start of the bytes received so far and keeps nothing between calls, so
// the whole beginning has to be passed again when more arrives. parse_proxy_header picks the
// version by the opening bytes and hands over to parse_v1 or parse_v2. The answer is bad, done
// with the header's length, or a default ProxyHeader that asks for more.
const uint8_t v2_signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                  0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr size_t v1_max = 107; // the longest line, CR LF included

ProxyHeader bad()
{
    ProxyHeader h;
    h.state = ProxyHeader::Bad;
    return h;
}

// "PROXY TCP4|TCP6|UNKNOWN SOURCE DEST SPORT DPORT\r\n"
ProxyHeader parse_v1(const uint8_t *bytes, size_t n)
{
    const char *text = reinterpret_cast<const char *>(bytes);
    size_t end = 0;
    while (end + 1 < n && end < v1_max && !(text[end] == '\r' && text[end + 1] == '\n'))
        end++;
    // No CR LF yet. Below 107 bytes the line may still be completed; from there on it is too long.
    if (end + 1 >= n) {
        if (n >= v1_max)
            return bad();
        return ProxyHeader{};
    }
    if (end + 2 > v1_max)
        return bad();
    const std::string line(text, end);
    ProxyHeader h;
    h.length = end + 2;
    if (line.rfind("PROXY UNKNOWN", 0) == 0) {
        h.state = ProxyHeader::Done;
        h.local = true;
        return h;
    }
    // Exactly six words with single spaces: a doubled space gives an empty word, and a missing or
    // seventh word fails as well.
    std::string words[6];
    size_t at = 0;
    for (int w = 0; w < 6; w++) {
        const size_t space = line.find(' ', at);
        words[w] = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
        if (words[w].empty() || (w < 5 && space == std::string::npos) ||
            (w == 5 && space != std::string::npos))
            return bad();
        at = space + 1;
    }
    const bool six = words[1] == "TCP6";
    if (words[0] != "PROXY" || (!six && words[1] != "TCP4"))
        return bad();
    Address source, dest;
    if (!parse_address(words[2], source) || !parse_address(words[3], dest) ||
        (words[2].find(':') != std::string::npos) != six)
        return bad();
    // Five digits at most keep stoi in range, and 65535 then rules out the likes of 70000.
    for (int w = 4; w < 6; w++) {
        if (words[w].size() > 5 || words[w].find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(words[w]) > 65535)
            return bad();
    }
    h.source = source;
    h.state = ProxyHeader::Done;
    return h;
}

ProxyHeader parse_v2(const uint8_t *bytes, size_t n)
{
    if (n < 16)
        return ProxyHeader{};
    const uint8_t version = bytes[12] >> 4, command = bytes[12] & 0x0F;
    const uint8_t family = bytes[13];
    const size_t body = size_t(bytes[14]) << 8 | bytes[15];
    // The length is judged before the body is awaited, so an oversized header is refused at once.
    // Length bytes 0x00 0x0C mean 12, a header of 28 in all.
    if (version != 2 || command > 1 || 16 + body > proxy_header_max)
        return bad();
    if (n < 16 + body)
        return ProxyHeader{};
    ProxyHeader h;
    h.length = 16 + body;
    h.state = ProxyHeader::Done;
    if (command == 0) {
        h.local = true; // the proxy's own connection (a health check)
        return h;
    }
    // Two addresses and two ports make 4 + 4 + 2 + 2 = 12 bytes, or 36 for IPv6; anything after
    // them is covered by length.
    if (family == 0x11 && body >= 12) { // TCP over IPv4
        std::memcpy(h.source.bytes, bytes + 16, 4);
    } else if (family == 0x21 && body >= 36) { // TCP over IPv6
        h.source.v6 = true;
        std::memcpy(h.source.bytes, bytes + 16, 16);
        // An IPv4-mapped source compares as IPv4.
        Address plain;
        if (parse_address(address_text(h.source), plain))
            h.source = plain;
    } else {
        return bad();
    }
    return h;
}

} // namespace

ProxyHeader parse_proxy_header(const uint8_t *bytes, size_t n)
{
    static const char v1_start[] = "PROXY ";
    // Compares what has come so far: "PRO" fits and asks for more, "PRX" is refused at once, and
    // no bytes at all also asks for more.
    const size_t v1_n = n < 6 ? n : 6;
    const size_t v2_n = n < 12 ? n : 12;
    if (std::memcmp(bytes, v1_start, v1_n) == 0)
        return v1_n < 6 ? ProxyHeader{} : parse_v1(bytes, n);
    if (std::memcmp(bytes, v2_signature, v2_n) == 0)
        return parse_v2(bytes, n);
    return bad();
}

} // namespace serve
