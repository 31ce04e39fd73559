// The boards file: one board a line, "NAME ADDRESS[,ADDRESS...]|any [SECRET]",
// "#" to the end of a line a comment.
#include <sstream>

#include "serve/serve.h"

namespace serve {

namespace {

bool printable_word(const std::string &w)
{
    if (w.empty() || w.size() > size_t(field_max))
        return false;
    // The unsigned type matters: bytes from 0x80 up compare as large values and are refused, where
    // a signed char would make them negative.
    for (unsigned char c : w)
        if (c <= ' ' || c >= 0x7F)
            return false;
    return true;
}

// False with why left empty means a blank line, which parse_boards skips; false with a reason
// stops the whole file.
bool parse_board_line(const std::string &line, Board &b, std::string &why)
{
    std::istringstream words(line);
    std::string name, where, secret, more;
    // A fourth word lands in more just to be refused below; words not present stay empty.
    words >> name >> where >> secret >> more;
    if (name.empty())
        return false;
    if (where.empty()) {
        why = "no address (ADDRESS[,ADDRESS...] or any) after the name";
        return false;
    }
    if (!more.empty()) {
        why = "more than a name, its addresses and a secret";
        return false;
    }
    if (!printable_word(name)) {
        why = "the name is not 1 to 64 printable characters";
        return false;
    }
    b.name = name;
    if (where == "any") {
        b.any = true;
    } else {
        size_t start = 0;
        // The "<=" lets a trailing comma yield one last empty piece, which parse_address refuses.
        // So "A,B," is an error, and so is a space after a comma, since it ends the word there.
        while (start <= where.size()) {
            const size_t comma = where.find(',', start);
            const std::string one =
                where.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            Address a;
            if (!parse_address(one, a)) {
                why = "\"" + one + "\" is not an IP address";
                return false;
            }
            b.addresses.push_back(a);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (!secret.empty() && !printable_word(secret)) {
        why = "the secret is not 1 to 64 printable characters";
        return false;
    }
    b.secret = secret;
    return true;
}

} // namespace

bool parse_boards(const std::string &text, std::vector<Board> &out, std::string &error)
{
    std::vector<Board> boards;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        // The cut comes before the words are split, so neither a name nor a secret can contain
        // "#".
        line = line.substr(0, line.find('#'));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Board b;
        std::string why;
        if (!parse_board_line(line, b, why)) {
            if (why.empty())
                continue;
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        boards.push_back(b);
    }
    // Reached only when every line parsed; after an error the caller's list is unchanged.
    out = boards;
    return true;
}

// The pointers refer into boards, so that vector must outlive the result and not be changed
// meanwhile. File order is kept, and take_connection relies on it by taking the first match.
std::vector<const Board *> boards_for(const std::vector<Board> &boards, const Address &from)
{
    std::vector<const Board *> found;
    for (const Board &b : boards) {
        bool listed = b.any;
        for (const Address &a : b.addresses)
            listed = listed || a == from;
        if (listed)
            found.push_back(&b);
    }
    return found;
}

bool same_secret(const std::string &a, const std::string &b)
{
    // Every byte of the longer one is looked at, whatever differs where.
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    // Starting from the length difference keeps a secret distinct from itself with zero bytes
    // appended, which the padding below would make equal. Two empty strings do match, so
    // take_rlogin_handshake handles boards without a secret before calling this.
    unsigned diff = a.size() != b.size();
    for (size_t i = 0; i < n; i++) {
        const unsigned char x = i < a.size() ? a[i] : 0;
        const unsigned char y = i < b.size() ? b[i] : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

} // namespace serve
