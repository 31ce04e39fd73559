#include "platform/machine/signals.h"

#include "platform/core/parts.h"
#include "platform/files/files.h"

namespace pc {

namespace {

volatile sig_atomic_t g_last_signal = 0;

extern "C" void on_host_signal_handler(int sig)
{
    g_last_signal = sig;
    g_host_signal_count = g_host_signal_count + 1;
}

} // namespace

volatile sig_atomic_t g_host_signal_count = 0;

int last_host_signal() { return g_last_signal; }

bool host_stop_requested() { return g_host_signal_count > 0; }

namespace {

// For the file layer's lock waits: a signal counted, or one waiting to be
// (the machine holds them blocked outside its sleeps, so a wait that does
// not sleep in the machine sees it only as pending).
bool host_stop_pending()
{
    if (host_stop_requested())
        return true;
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int sig : {SIGHUP, SIGTERM, SIGINT})
        if (sigismember(&pending, sig) == 1)
            return true;
    return false;
}

} // namespace

SignalGuard::SignalGuard(bool held_to_exit) : held_to_exit_(held_to_exit)
{
    g_host_signal_count = 0;
    files::set_wait_abort(host_stop_pending); // the file layer's lock waits end at one
    struct sigaction sa {};
    sa.sa_handler = on_host_signal_handler;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &sa, &old_[i]);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &old_pipe_);
}

SignalGuard::~SignalGuard()
{
    files::set_wait_abort(nullptr);
    if (held_to_exit_)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &old_[i], nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
}

} // namespace pc
