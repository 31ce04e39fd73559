/*
 * Keeps a fixed table of terminals that a signal handler can restore without allocating memory.
 * Registering the first terminal installs the handler and saves the previous actions; forgetting
 * the last puts them back. The `used` flag in each slot is what ordinary code and the handler
 * share.
 */
#include "platform/host/terminal_rescue.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>

namespace pc {

namespace {

constexpr int kSlots = 4;
constexpr size_t kLeaveMax = 128;
const int kFatal[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct Rescue {
    volatile sig_atomic_t used = 0;
    int tty_fd = -1, out_fd = -1;
    termios modes{};
    char leave[kLeaveMax] = {};
    size_t leave_len = 0;
};

Rescue g_slots[kSlots];
int g_in_use = 0;
struct sigaction g_old[std::size(kFatal)];

// Only async-signal-safe calls from here on.
extern "C" void on_fatal_signal(int sig)
{
    for (Rescue &r : g_slots) {
        if (!r.used)
            continue;
        // Cleared first, so a different fatal signal arriving during the restore skips this slot.
        r.used = 0;
        if (r.leave_len)
            (void)!::write(r.out_fd, r.leave, r.leave_len);
        ::tcsetattr(r.tty_fd, TCSANOW, &r.modes);
    }
    for (size_t i = 0; i < std::size(kFatal); ++i)
        if (kFatal[i] == sig)
            ::sigaction(sig, &g_old[i], nullptr);
    // Blocked while this handler runs: it comes again, to the old handler,
    // once it returns (a fault repeats its instruction anyway).
    ::raise(sig);
}

void install()
{
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    // Nothing extra is masked: only the signal being handled is blocked.
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kFatal); ++i)
        ::sigaction(kFatal[i], &sa, &g_old[i]);
}

// Puts back what was there before, unless someone has replaced us since.
void uninstall()
{
    for (size_t i = 0; i < std::size(kFatal); ++i) {
        struct sigaction now {};
        if (::sigaction(kFatal[i], nullptr, &now) == 0 && now.sa_handler == on_fatal_signal)
            ::sigaction(kFatal[i], &g_old[i], nullptr);
    }
}

} // namespace

int rescue_terminal(int tty_fd, const termios &modes, int out_fd, const std::string &leave)
{
    for (int i = 0; i < kSlots; ++i) {
        Rescue &r = g_slots[i];
        if (r.used)
            continue;
        r.tty_fd = tty_fd;
        r.out_fd = out_fd;
        r.modes = modes;
        // A longer sequence is cut: of 200 bytes, the first 128 are kept.
        r.leave_len = std::min(leave.size(), kLeaveMax);
        std::memcpy(r.leave, leave.data(), r.leave_len);
        // Only the step from 0 to 1 installs; a second install would save our own handler in
        // g_old.
        if (g_in_use++ == 0)
            install();
        // Set last, so the handler never sees a half-filled slot.
        r.used = 1;
        return i;
    }
    return -1;
}

void forget_terminal(int slot)
{
    // Accepts the -1 of a full table, and a repeated call does not lower the count twice.
    if (slot < 0 || slot >= kSlots || !g_slots[slot].used)
        return;
    g_slots[slot].used = 0;
    if (--g_in_use == 0)
        uninstall();
}

} // namespace pc
