// The host's hang-up and terminating signals while a program runs: the
// handlers only count them; the machine looks at the count at delivery
// points and turns a signal into a lost carrier.
#pragma once

#include <csignal>

namespace pc {

// Hang-up and terminating signals so far (read at every delivery point).
extern volatile sig_atomic_t g_host_signal_count;
inline unsigned host_signal_count() { return static_cast<unsigned>(g_host_signal_count); }
int last_host_signal(); // the latest of them

// Counts SIGHUP, SIGTERM and SIGINT from zero and ignores SIGPIPE (a broken
// pipe is an error result of the write) while it lives; puts the handlers
// back as they were, unless `held_to_exit`: then they stay, since the
// process exits next and a signal in between must not end it by the
// default action instead of with its exit code.
class SignalGuard {
public:
    explicit SignalGuard(bool held_to_exit);
    ~SignalGuard();
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

private:
    static constexpr int kSignals[3] = {SIGHUP, SIGTERM, SIGINT};
    bool held_to_exit_;
    struct sigaction old_[3]{}, old_pipe_{};
};

} // namespace pc
