// The game's own arguments (-d PATH, LOCAL): the input is the argument list,
// NUL-separated. The arguments must come back unchanged, and the results
// must be what they say.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/stkr.h"
#include "platform/host/sysop_log.h"

namespace {

bool has_local(const std::string &s)
{
    for (size_t i = 0; i + 5 <= s.size(); i++) {
        size_t k = 0;
        while (k < 5 && std::toupper(static_cast<unsigned char>(s[i + k])) == "LOCAL"[k])
            k++;
        if (k == 5)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args = {"stakora"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 64; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    args.push_back(cur);
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pc::sysop_log_begin(""); // the diagnostics of the last input are dropped
    const int argc = static_cast<int>(args.size());
    const int ok = gameargs(argc, argv.data());
    for (int i = 0; i < argc; i++)
        if (std::strcmp(argv[i], args[i].c_str()) != 0)
            std::abort(); // an argument was rewritten
    // The last -d decides; a -d at the end or before an empty path refuses.
    int want_ok = 1;
    std::string want_path;
    bool given = false;
    for (int i = 1; i < argc; i++) {
        if (args[i] != "-d")
            continue;
        if (i + 1 >= argc || args[i + 1].empty() || args[i + 1].size() >= sizeof dropfile_arg) {
            want_ok = 0;
            break;
        }
        want_path = args[i + 1];
        given = true;
        i++;
    }
    if (ok != want_ok)
        std::abort();
    if (ok && (dropfile_given != (given ? 1 : 0) || (given && want_path != dropfile_arg)))
        std::abort();
    if (ok && forced_local != (argc > 1 && has_local(args[1]) ? 1 : 0))
        std::abort();
    return 0;
}
