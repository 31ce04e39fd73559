// The program's host tools: "stakora NAME ..." runs the tool of that name
// instead of the door. The platform's main offers them its arguments first.
#include <cstring>

#include "champions/store.h"
#include "league/league.h"
#include "platform/pc.h"
#include "serve/serve.h"

namespace {

// The champions tool's messages about the table go to the log as well
// (--log), as the game's do.
int champions_tool(int argc, char **argv, const char *log_path)
{
    log_open(log_path ? log_path : "");
    champions::set_teller([](const char *text) { log_line(text); });
    return champions::champions_main(argc, argv, log_path);
}

struct HostTool {
    const char *name;
    int (*run)(int argc, char **argv, const char *log_path);
};

// One row a tool; argv[0] is the tool's name.
const HostTool host_tools[] = {
    {"league", league::leaguemain},
    {"serve", serve::servemain},
    {"link", serve::linkmain},
    {"champions", champions_tool},
};

} // namespace

int host_tool(int argc, char **argv, const char *log_path)
{
    if (argc < 1)
        return -1;
    for (const HostTool &tool : host_tools)
        if (std::strcmp(argv[0], tool.name) == 0)
            return tool.run(argc, argv, log_path);
    return -1;
}
