// What happens at a delivery point: host descriptors are polled (when the
// machine sleeps, and every 100 microseconds of machine time while the
// program is busy) and the sources found ready are serviced, the timer
// raises its ticks, pending hardware interrupts are taken, and a program
// that keeps polling without anything changing is put to sleep in ppoll()
// (real clock) or has its clock moved to the next event (virtual clock, or
// the real clock running ahead once the host line is gone). Output the
// sources hold leaves when the program waits or a tick comes.
//
// A program that releases its time slice may say how many timer ticks it
// can sleep through: the ticks before the one it named are then not raised
// while it sleeps but replayed through IRQ 0, one after another, as soon as
// it wakes and before any source is serviced, so its tick handlers count
// every one of them before it reads any input.
#pragma once

#include <signal.h>

#include <cstdint>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/parts.h"
#include "platform/devices/cpu.h"
#include "platform/devices/pic.h"
#include "platform/devices/timer.h"

namespace pc {

class Scheduler {
public:
    // Delivery points in a row without activity before the machine idles.
    static constexpr unsigned kIdleStreak = 64;
    // While the program is busy, host descriptors are polled this often
    // (machine time).
    static constexpr uint64_t kBusyPollUs = 100;
    // Real clock: delivery points per clock read.
    static constexpr unsigned kClockStride = 64;
    // Machine time a virtual delivery point costs: about one ISA bus cycle. It
    // keeps virtual time moving in a program that is busy and never idles.
    static constexpr uint64_t kVirtualPointUs = 1;

    Scheduler(MachineClock &clock, Timer &timer, Pic &pic, Cpu &cpu, bool idle_sleep);

    void add(EventSource *src);
    void remove(EventSource *src);
    void note_activity() { streak_ = 0; }
    // The program says it waits: the machine idles at once, as it would
    // after kIdleStreak quiet delivery points. With `quiet_ticks` above 1 the
    // program's tick handlers do nothing it must see before that many ticks
    // from now: the sleep lasts until that tick at most (the ticks before it
    // are replayed on waking). 0 or 1: until the next tick.
    void release_time_slice(unsigned quiet_ticks = 0);
    // A signal that must wake a sleep at once: it is blocked outside ppoll()
    // while the machine decides to sleep, and `news` (async-signal-safe state
    // its handler sets) says whether one came that the program has not
    // looked at yet, in which case the machine does not sleep.
    void add_wake_signal(int sig, bool (*news)());
    // While the program runs the wake signals stay blocked and only every
    // poll of the host lets them through (ppoll's own mask): no sleep needs
    // a mask change. Released puts the thread's mask back as it was.
    void hold_wake_signals();
    void release_wake_signals();
    ~Scheduler() { release_wake_signals(); }

    // Most points find nothing due: no host poll, no tick, no interrupt that
    // could be taken. They only count towards the idle streak. Every port
    // access is one: kept inline.
    [[gnu::always_inline]] void delivery_point()
    {
        if (replaying_)
            return; // the tick handlers of a replay run on a held clock
        const uint64_t now = point_time();
        if (now >= next_poll_ || now >= timer_.next_tick_us() ||
            (cpu_.interrupt_flag && pic_.unmasked_request())) {
            eventful_point(now);
            return;
        }
        if (!servicing_ && ++streak_ >= kIdleStreak)
            idle_reached();
    }
    // The same point when it only counts: true after counting it; false,
    // with nothing done, when delivery_point() has work (the caller then
    // makes that call out of line, so the common path saves no registers).
    [[gnu::always_inline]] bool quiet_point()
    {
        if (replaying_)
            return true;
        if (virtual_clock_ || (points_ + 1) % kClockStride == 0)
            return false;
        if (last_now_ >= next_poll_ || last_now_ >= timer_.next_tick_us() ||
            (cpu_.interrupt_flag && pic_.unmasked_request()))
            return false;
        if (servicing_) {
            ++points_;
            return true;
        }
        if (streak_ + 1 >= kIdleStreak)
            return false;
        ++points_;
        ++streak_;
        return true;
    }
    // One step of a wait until machine time `t` with interrupts served
    // (delay()): services, ticks, interrupts, then sleeps or jumps towards
    // the next event. Returns true once `t` has come.
    bool wait_step(uint64_t t);
    // Every source's held output to the host.
    void flush_output();

    // While the slept ticks are replayed the clock is held at the time the
    // machine woke: the tick handlers read that, not the host's clock.
    bool replaying() const { return replaying_; }
    uint64_t held_time() const { return replay_time_; }

    uint64_t sleeps() const { return sleeps_; }
    uint64_t host_polls() const { return host_polls_; } // poll() calls made
    uint64_t replayed_ticks() const { return replayed_; }

private:
    // The real clock is read at every kClockStride-th delivery point (a point
    // costs well under 0.1 us, so a tick comes at most a few microseconds
    // late); the virtual clock moves by one step at each.
    uint64_t point_time()
    {
        if (virtual_clock_) {
            clock_.advance_by(kVirtualPointUs);
            return clock_.now();
        }
        if (++points_ % kClockStride == 0)
            last_now_ = clock_.now();
        return last_now_;
    }
    // Out of line: the point's common path then needs no saved registers.
    [[gnu::noinline]] void eventful_point(uint64_t now);
    [[gnu::noinline]] void idle_reached();
    void busy_poll(uint64_t now);
    void service_all(uint64_t now);
    bool take_events(uint64_t now); // timer and interrupts; true when one ran
    uint64_t timer_deadline() const;
    uint64_t earliest_deadline();
    void idle_wait(uint64_t now);
    // Sleeps (or jumps) until `deadline` or a descriptor; services what was
    // found and returns the time it woke.
    uint64_t sleep_until(uint64_t deadline, uint64_t now);
    // The real-clock sleep: ppoll() with the wake signals let through.
    void sleep_real(uint64_t wait_us);
    bool wake_signal_news() const; // a wake signal the program has not seen
    // The ticks the program said it could sleep through, due before `woke`.
    void replay_held_ticks(uint64_t woke);
    // poll() on every source's descriptors; their results go back to them.
    // Returns how many were ready. Without descriptors nothing is called,
    // unless `for_signals` and the wake signals are held: a jump of the
    // clock lets them in too.
    int poll_host(int timeout_ms, const timespec *timeout, const sigset_t *mask = nullptr,
                  bool for_signals = false);

    MachineClock &clock_;
    Timer &timer_;
    Pic &pic_;
    Cpu &cpu_;
    bool idle_sleep_;
    const bool virtual_clock_; // clock_.is_virtual(), read at every point
    std::vector<EventSource *> sources_;
    std::vector<pollfd> fds_;
    std::vector<size_t> fd_begin_; // per source: its first entry in fds_
    unsigned streak_ = 0;
    uint64_t next_poll_ = 0;
    uint64_t last_now_ = 0; // real clock as last read at a delivery point
    unsigned points_ = 0;
    uint64_t sleeps_ = 0;
    uint64_t host_polls_ = 0;
    uint64_t replayed_ = 0;
    int servicing_ = 0;
    uint64_t hold_tick_ = 0; // the tick a released slice wakes for (0: the next)
    bool replaying_ = false;
    uint64_t replay_time_ = 0; // the clock, held while replaying
    struct WakeSignal {
        int sig;
        bool (*news)();
    };
    std::vector<WakeSignal> wake_signals_;
    sigset_t wake_set_{};
    bool held_ = false;
    sigset_t held_from_{}; // the thread's mask before the hold
    sigset_t open_mask_{}; // that mask with the wake signals let through
};

} // namespace pc
