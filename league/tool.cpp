// "stakora league sync|show [FOLDER]": the league commands, offered to the
// platform's main as the program's host tool.
#include <cstdio>
#include <cstring>

#include "league/league.h"
#include "platform/pc.h"

namespace league {

static const char usage[] =
    "usage: stakora [--log=PATH] league sync [FOLDER]   take packets in, send the table on, write\n"
    "                                                   the league bulletins\n"
    "       stakora [--log=PATH] league show [FOLDER]   print the league table\n"
    "FOLDER is the door's folder, with stkr.cfg and league.cfg (default: the current one).\n";

int leaguemain(int argc, char **argv, const char *logpath)
{
    setlog(logpath ? logpath : "");
    if (argc < 2 || argc > 3 || (std::strcmp(argv[1], "sync") && std::strcmp(argv[1], "show"))) {
        std::fputs(usage, argc >= 2 && !std::strcmp(argv[1], "--help") ? stdout : stderr);
        return argc >= 2 && !std::strcmp(argv[1], "--help") ? 0 : 1;
    }
    const std::string dir = argc == 3 ? argv[2] : ".";
    return std::strcmp(argv[1], "sync") == 0 ? sync(dir) : show(dir);
}

} // namespace league
