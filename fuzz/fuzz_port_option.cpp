// The PORT option parser: the input up to its first NUL is the port option,
// the rest the user-file argument; an input without a NUL is the port
// option alone.
#include <cstring>

#include "fuzz/fuzz_support.h"

namespace {

std::string g_option, g_users;
bool g_has_users;

int parse_one(int, char **)
{
    fuzz::fresh_state();
    parse_port_option(g_option.c_str(), g_has_users ? g_users.c_str() : nullptr);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t nul = all.find('\0');
    g_has_users = nul != std::string::npos;
    g_option = all.substr(0, nul);
    g_users = g_has_users ? all.substr(nul + 1) : std::string();
    fuzz::run_on_machine(parse_one);
    return 0;
}
