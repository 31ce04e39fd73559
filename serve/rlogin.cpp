// The rlogin handshake (RFC 1282) as a linking board sends it, and the
// caller's name it carries.
#include "serve/serve.h"

namespace serve {

// Takes the handshake apart as its bytes arrive, and builds it for the sending side. feed keeps
// its place in state_ and field_ between calls, so the bytes may come in any pieces; on success
// used stops right after the fourth NUL, and what follows is not part of the handshake. A field
// may reach field_max bytes, and one more is refused.
RloginReader::State RloginReader::feed(const uint8_t *bytes, size_t n, size_t &used)
{
    used = 0;
    while (state_ == More && used < n) {
        const uint8_t b = bytes[used++];
        if (field_ < 0) {
            // The handshake opens with a NUL.
            if (b != 0)
                state_ = Bad;
            else
                field_ = 0;
        } else if (b == 0) {
            if (++field_ == 3)
                state_ = Done;
        } else if (fields_[field_].size() >= size_t(field_max)) {
            state_ = Bad;
        } else {
            fields_[field_].push_back(static_cast<char>(b));
        }
    }
    return state_;
}

// An empty result is the refusal, with cause and text set; on success both are left alone.
std::string caller_name(const std::string &field, std::string &cause, std::string &text)
{
    // Blanks around the name are the board's padding, not the name.
    const size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) {
        cause = "no-name";
        text = "No caller name came with the call.";
        return "";
    }
    // "  Ann " becomes "Ann": positions 2 to 4, so 4 - 2 + 1 = 3 characters. Blanks inside stay.
    const std::string name = field.substr(first, field.find_last_not_of(' ') - first + 1);
    for (unsigned char c : name)
        if (c < ' ' || c >= 0x7F) {
            cause = "bad-name";
            text = "The caller name holds characters that cannot be used.";
            return "";
        }
    if (name.size() > size_t(caller_name_max)) {
        cause = "long-name";
        text = "The caller name is longer than " + std::to_string(caller_name_max) + " characters.";
        return "";
    }
    return name;
}

std::string rlogin_handshake(const std::string &client_user, const std::string &server_user,
                             const std::string &terminal)
{
    std::string h(1, '\0');
    // Cut at field_max, the longest field that feed accepts.
    h += client_user.substr(0, field_max);
    h.push_back('\0');
    h += server_user.substr(0, field_max);
    h.push_back('\0');
    h += terminal.substr(0, field_max);
    h.push_back('\0');
    return h;
}

} // namespace serve
