// The calls of pc.h for a line the BBS handed over: a COM port built on an
// inherited descriptor while the program runs, and whether anyone sits at
// the local console.
#include <cstdio>
#include <string>

#include "platform/machine/machine_impl.h"
#include "platform/pc.h"

int com_adopt_descriptor(int com, int fd, char *why, int size)
{
    auto say = [&](const std::string &text) {
        if (why && size > 0)
            std::snprintf(why, static_cast<size_t>(size), "%s", text.c_str());
    };
    using namespace pc;
    Machine *running = machine_or_null();
    if (!running || com < 1 || com > 4) {
        say("no such port");
        return -1;
    }
    Machine &m = *running;
    if (m.ports[com - 1])
        return 0;
    LineConfig line = m.cfg.com[com - 1]; // UART, speed, pacing and charset as configured
    line.backend = LineKind::Fd;
    line.target = std::to_string(fd);
    line.telnet = false;
    std::string error;
    if (fd < 0) {
        say("descriptor " + line.target + " is not open");
        return -1;
    }
    if (fd <= 1 && m.cfg.console == ConsoleKind::Curses) {
        say("descriptor " + line.target +
            " is the sysop's terminal (for a stdio door, start with --com1=stdio)");
        return -1;
    }
    std::unique_ptr<ComPort> port =
        make_com_port(com, COM_BASE[com - 1], COM_IRQ[com - 1], line, error);
    if (!port || !port->start(error)) {
        say(error);
        return -1;
    }
    m.ports[com - 1] = std::move(port);
    m.cfg.com[com - 1] = line;
    return 1;
}

int com_port_mapped(int com)
{
    pc::Machine *m = pc::machine_or_null();
    return m && com >= 1 && com <= 4 && m->ports[com - 1] ? 1 : 0;
}

int local_console_present()
{
    pc::Machine *m = pc::machine_or_null();
    return m && (m->cfg.console != pc::ConsoleKind::None || !m->cfg.script.empty()) ? 1 : 0;
}
