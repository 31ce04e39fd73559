// The process's main: the platform reads its own options, offers the rest to
// the program's host tools, or builds the machine and runs the program's
// dos_main with the remaining arguments.
#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"

// For programs without host tools.
__attribute__((weak)) int host_tool(int, char **, const char *) { return -1; }

int main(int argc, char **argv)
{
    pc::MachineConfig cfg;
    std::string error;
    int first = pc::parse_options(argc, argv, cfg, error);
    if (first < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (cfg.version || cfg.help) {
        const std::string text = cfg.version ? pc::version_text() : pc::options_help(argv[0]);
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::perror("stakora: standard output");
            return 1;
        }
        return 0;
    }
    if (first < argc) {
        int code = host_tool(argc - first, argv + first, cfg.log_path.c_str());
        if (code >= 0)
            return code;
    }
    // Signals after the program's end are absorbed until the process is gone.
    cfg.signals_held_to_exit = true;
    // argv[first - 1] becomes the program's argv[0].
    char **prog_argv = argv + first - 1;
    prog_argv[0] = argv[0];
    return pc::run_program(cfg, dos_main, argc - first + 1, prog_argv);
}
