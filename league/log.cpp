// The league's log lines go to the sysop's log (--log) through the
// platform's log, in its form: event=league for a note, event=error for a
// problem, which goes to standard error as well.
#include <cstdio>

#include "league/league.h"
#include "platform/pc.h"

namespace league {

void setlog(const std::string &path) { log_open(path.c_str()); }

// Standard error's copy: control bytes and bytes above ASCII become '?'.
static std::string cleaned(const std::string &text)
{
    std::string clean = text;
    for (char &c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return clean;
}

void lognote(const std::string &text) { log_event("league", ("league: " + text).c_str()); }

void logproblem(const std::string &text)
{
    std::fprintf(stderr, "stakora: league: %s\n", cleaned(text).c_str());
    log_event("error", ("league: " + text).c_str());
}

} // namespace league
