// The front's log lines, through the platform's log: stamped as the door's
// lines are, one write each (O_APPEND), so that the lines of many fronts
// and doors stay whole; a copy of each goes to standard error.
#include "platform/pc.h"
#include "serve/serve.h"

namespace serve {

namespace {

std::string g_name = "serve";

} // namespace

void log_to(const std::string &path, const char *name)
{
    log_open(path.c_str());
    g_name = name;
}

void note(const std::string &fields) { log_tool_line(g_name.c_str(), fields.c_str(), 1); }

std::string field(const std::string &key, const std::string &value)
{
    std::string shown;
    bool quote = value.empty();
    for (unsigned char c : value) {
        if (c < ' ' || c >= 0x7F)
            c = '?';
        if (c == ' ' || c == '"' || c == '=' || c == '\\')
            quote = true;
        if (c == '"' || c == '\\')
            shown.push_back('\\');
        shown.push_back(static_cast<char>(c));
    }
    return key + "=" + (quote ? "\"" + shown + "\"" : shown);
}

} // namespace serve
