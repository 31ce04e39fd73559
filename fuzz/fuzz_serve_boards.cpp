// The boards file, as a sysop writes it. The boards it takes have printable
// names and secrets of bounded length, and every address it took is one
// that a board of that address is found by.
#include <cstdlib>
#include <string>

#include "serve/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<serve::Board> boards;
    std::string error;
    if (!serve::parse_boards(text, boards, error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    for (const serve::Board &b : boards) {
        if (b.name.empty() || b.name.size() > size_t(serve::field_max) ||
            b.secret.size() > size_t(serve::field_max) || (b.any && !b.addresses.empty()))
            std::abort();
        for (unsigned char c : b.name + b.secret)
            if (c <= ' ' || c >= 0x7F)
                std::abort();
        for (const serve::Address &a : b.addresses) {
            bool found = false;
            for (const serve::Board *f : serve::boards_for(boards, a))
                found = found || f == &b;
            if (!found)
                std::abort();
        }
    }
    return 0;
}
