// The door server's rlogin handshake: the input is what a linking board
// sends, fed in pieces whose sizes the first byte picks. A handshake it takes
// has three bounded fields and leaves the bytes after it alone; the same
// bytes in one piece give the same answer; a caller's name it takes is
// printable and fits the drop file.
#include <cstdlib>
#include <string>

#include "serve/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = data[0] % 16 + 1;
    data++, size--;
    serve::RloginReader pieces, whole;
    size_t at = 0, used = 0;
    while (at < size && pieces.state() == serve::RloginReader::More) {
        const size_t n = piece < size - at ? piece : size - at;
        pieces.feed(data + at, n, used);
        if (used > n)
            std::abort();
        at += used;
    }
    whole.feed(data, size, used);
    if (whole.state() != pieces.state() ||
        (whole.state() != serve::RloginReader::More && used != at))
        std::abort();
    if (whole.state() != serve::RloginReader::Done)
        return 0;
    for (const std::string *f : {&whole.client_user(), &whole.server_user(), &whole.terminal()})
        if (f->size() > size_t(serve::field_max) || f->find('\0') != std::string::npos)
            std::abort();
    if (whole.server_user() != pieces.server_user() || data[used - 1] != 0)
        std::abort();
    std::string cause, text;
    const std::string name = serve::caller_name(whole.server_user(), cause, text);
    if (name.empty() == cause.empty() || name.size() > size_t(serve::caller_name_max))
        std::abort();
    for (unsigned char c : name)
        if (c < ' ' || c >= 0x7F)
            std::abort();
    return 0;
}
