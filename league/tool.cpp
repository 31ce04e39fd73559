// "stakora league sync|show [FOLDER]": the league commands, offered to the
// platform's main as the program's host tool.
#include <cstdio>
#include <cstring>

#include "league/league.h"
#include "platform/pc.h"

namespace league {

// The defaults named here, the current folder and /etc/binkd/binkd.cfg, are separate literals in
// leaguemain, so a change to one needs the other.
static const char usage[] =
    "usage: stakora [--log=PATH] league sync [FOLDER]\n"
    "       stakora [--log=PATH] league show [FOLDER]\n"
    "       stakora league check [FOLDER [BINKD.CFG]]\n"
    "\n"
    "  sync   take the packets of the league's links in, merge this board's champions,\n"
    "         send the table on through binkd's outbound, write LEAGUE.TXT and\n"
    "         LEAGUE.ANS; run it from cron and from binkd's exec hook on *.stk\n"
    "  show   print the league table\n"
    "  check  say, a line each, what in league.cfg and binkd.cfg does not fit\n"
    "         (BINKD.CFG: default /etc/binkd/binkd.cfg)\n"
    "\n"
    "FOLDER is the door's folder, with stkr.cfg and league.cfg (default: the current\n"
    "one). league.cfg names the league, this board (address, board), its place in\n"
    "the league's tree (tier top|regional|board; hub self, or the hub above),\n"
    "its members (member ADDRESS [LINK-FOLDER]; a regional hub's boards on region\n"
    "lines) and binkd's folders (outbound, inbound, unsecure); see the README.\n"
    "Exit codes of sync: 0 done; 1 nothing done (said why); 2 done, but a packet\n"
    "could not be handed to binkd (sent at the next sync).\n";

// Checks the command word in argv[1] and the argument count before any command runs, then returns
// the command's own result as the exit code.
int leaguemain(int argc, char **argv, const char *logpath)
{
    // Runs ahead of the argument checks, so the log is set even when only the usage text is
    // printed. A null logpath becomes an empty string.
    setlog(logpath ? logpath : "");
    const bool help = argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"));
    const bool known =
        argc >= 2 && (!std::strcmp(argv[1], "sync") || !std::strcmp(argv[1], "show") ||
                      !std::strcmp(argv[1], "check"));
    // The limit counts argv[0] and the command: "check DIR CFG" makes argc 4 and passes, while
    // "sync DIR X" also makes 4 but exceeds 3 and gets the usage text.
    const int most = known && !std::strcmp(argv[1], "check") ? 4 : 3;
    // Help is not a known command, so it lands here too, but goes to stdout with code 0.
    if (!known || argc > most) {
        std::fputs(usage, help ? stdout : stderr);
        return help ? 0 : 1;
    }
    const std::string dir = argc >= 3 ? argv[2] : ".";
    if (!std::strcmp(argv[1], "check"))
        return check(dir, argc >= 4 ? argv[3] : "/etc/binkd/binkd.cfg");
    // Only sync and show can get this far.
    return std::strcmp(argv[1], "sync") == 0 ? sync(dir) : show(dir);
}

} // namespace league
