/*
 * Ends a run in stages that run_program calls in order: end_of_run collects the report while the
 * screen and stop message still exist, tear_down gives the host's lines and terminal back, and
 * print_end_report writes to standard error after that. An exception other than the program's end
 * goes through tear_down alone. The exit hook covers a process that leaves by exit() in mid-run.
 */
#include "platform/machine/teardown.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host/cp437.h"
#include "platform/host/sysop_log.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/terminal.h"
#include "platform/pc.h"

namespace pc {

namespace {

// The orderly close of everything the machine holds of the host.
void close_host_side(Machine &m)
{
    for (auto &p : m.ports)
        if (p)
            p->shutdown();
    if (m.console)
        m.console->shutdown();
}

// exit() does not unwind the stack, so run_program's own cleanup is skipped then. After a normal
// end no machine is registered and this does nothing.
void emergency_shutdown()
{
    if (Machine *m = machine_or_null())
        close_host_side(*m);
}

// The local screen as a log wants it: CP437 shown as UTF-8, control bytes as
// blanks, trailing blanks trimmed, empty rows left out.
std::string trimmed_screen()
{
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string row = screen_row_text(r);
        // The cast matters where char is signed: byte DBh would be -37, count as below 20h and
        // turn into a blank.
        for (char &c : row)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        if (row.empty())
            continue;
        for (char c : row)
            append_utf8(cp437_to_unicode(static_cast<uint8_t>(c)), out);
        out += '\n';
    }
    return out;
}

} // namespace

EndReport end_of_run(Machine &m, const RunOutcome &run)
{
    EndReport report;
    if (run.entered && m.cfg.console == ConsoleKind::None && run.code == 1)
        report.screen = trimmed_screen();
    // A stop message from the machine wins over the start-up error.
    report.message = m.stop_message.empty() ? run.error : m.stop_message;
    if (!report.message.empty())
        log_line(("error: " + report.message).c_str());
    sysop_log_end(run.code, !m.stop_message.empty());
    return report;
}

void print_end_report(const EndReport &report)
{
    const std::string problems = sysop_log_problems();
    std::fputs(problems.c_str(), stderr);
    if (!report.message.empty())
        std::fprintf(stderr, "%s\n", report.message.c_str());
    if (!report.screen.empty())
        std::fwrite(report.screen.data(), 1, report.screen.size(), stderr);
}

void tear_down(Machine &m)
{
    close_host_side(m);
    // The scheduler and the video hold plain pointers to these objects, so they are detached
    // before the resets below destroy them.
    if (m.script)
        m.sched.remove(m.script.get());
    if (m.console)
        m.sched.remove(m.console.get());
    m.video.console = nullptr;
    for (auto &p : m.ports)
        p.reset();
    m.console.reset();
    m.script.reset();
    // Copies from the running machine, so it has to come before the machine is unregistered.
    video_keep_last_screen();
    set_running_machine(nullptr);
}

void restore_host_at_exit()
{
    static bool registered = false;
    if (!registered) {
        std::atexit(emergency_shutdown);
        registered = true;
    }
}

} // namespace pc
