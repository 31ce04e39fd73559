/*
 * Passes bytes through, holding back each escape sequence until it ends so that an SGR can be
 * rewritten whole. feed() reads its state from the length of held_: empty outside a sequence, one
 * for a lone ESC, more once '[' has come. Bytes still held when the stream stops come out only
 * through flush().
 */
#include "platform/host/sgr_intensity.h"

namespace pc {

namespace {

constexpr uint8_t ESC = 0x1B;

// The parameters of "ESC [ params m" with each 2 as 22; `params` holds
// digits and ';' only.
std::string normal_intensity(const std::string &params)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t end = params.find(';', start);
        std::string p = params.substr(start, end == std::string::npos ? end : end - start);
        size_t lead = p.find_first_not_of('0');
        // Leading zeros are ignored: "0;02;31" becomes "0;22;31", while empty or all-zero
        // parameters are copied as they are.
        out += lead != std::string::npos && p.substr(lead) == "2" ? "22" : p;
        if (end == std::string::npos)
            return out;
        out += ';';
        start = end + 1;
    }
}

} // namespace

void IntensityFilter::feed(uint8_t byte, std::string &out)
{
    if (held_.empty()) {
        if (byte == ESC)
            held_.push_back(static_cast<char>(byte));
        else
            out.push_back(static_cast<char>(byte));
        return;
    }
    if (held_.size() == 1) {
        if (byte == '[') {
            held_.push_back('[');
            return;
        }
        flush(out);
        feed(byte, out); // another ESC starts afresh
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        const std::string params = held_.substr(2);
        // A private marker, as in ESC [ ?2m, fails the digit test and passes unchanged.
        if (byte == 'm' && params.find_first_not_of("0123456789;") == std::string::npos)
            held_ = "\x1b[" + normal_intensity(params);
        out += held_;
        out.push_back(static_cast<char>(byte));
        held_.clear();
        return;
    }
    if (byte < 0x20 || byte > 0x3F || held_.size() >= MAX_HELD) {
        // Not a control sequence's parameter: what was held goes as it came.
        flush(out);
        // held_ is empty now, so this call cannot recurse again.
        feed(byte, out);
        return;
    }
    held_.push_back(static_cast<char>(byte));
}

void IntensityFilter::flush(std::string &out)
{
    out += held_;
    held_.clear();
}

} // namespace pc
