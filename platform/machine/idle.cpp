#include "platform/machine/idle.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>

namespace pc {

Scheduler::Scheduler(MachineClock &clock, Timer &timer, Pic &pic, Cpu &cpu, bool idle_sleep)
    : clock_(clock), timer_(timer), pic_(pic), cpu_(cpu), idle_sleep_(idle_sleep),
      virtual_clock_(clock.is_virtual())
{
    sigemptyset(&wake_set_);
}

void Scheduler::add_wake_signal(int sig, bool (*news)())
{
    for (const WakeSignal &w : wake_signals_)
        if (w.sig == sig && w.news == news)
            return;
    wake_signals_.push_back({sig, news});
    sigaddset(&wake_set_, sig);
    if (held_) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_BLOCK, &one, nullptr);
        sigdelset(&open_mask_, sig);
    }
}

void Scheduler::hold_wake_signals()
{
    if (held_ || wake_signals_.empty())
        return;
    pthread_sigmask(SIG_BLOCK, &wake_set_, &held_from_);
    open_mask_ = held_from_;
    for (const WakeSignal &w : wake_signals_)
        sigdelset(&open_mask_, w.sig);
    held_ = true;
}

void Scheduler::release_wake_signals()
{
    if (!held_)
        return;
    held_ = false;
    pthread_sigmask(SIG_SETMASK, &held_from_, nullptr);
}

bool Scheduler::wake_signal_news() const
{
    for (const WakeSignal &w : wake_signals_)
        if (w.news())
            return true;
    return false;
}

void Scheduler::add(EventSource *src)
{
    if (src && std::find(sources_.begin(), sources_.end(), src) == sources_.end())
        sources_.push_back(src);
}

void Scheduler::remove(EventSource *src)
{
    auto it = std::find(sources_.begin(), sources_.end(), src);
    if (it == sources_.end())
        return;
    if (servicing_)
        *it = nullptr; // compacted when the pass is over
    else
        sources_.erase(it);
}

void Scheduler::service_all(uint64_t now)
{
    if (servicing_)
        return;
    struct Guard {
        Scheduler &s;
        ~Guard()
        {
            --s.servicing_;
            s.sources_.erase(std::remove(s.sources_.begin(), s.sources_.end(), nullptr),
                             s.sources_.end());
        }
    } guard{*this};
    ++servicing_;
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i])
            sources_[i]->service(now);
}

void Scheduler::flush_output()
{
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i])
            sources_[i]->flush();
}

int Scheduler::poll_host(int timeout_ms, const timespec *timeout, const sigset_t *mask,
                         bool for_signals)
{
    fds_.clear();
    fd_begin_.clear();
    for (EventSource *s : sources_) {
        fd_begin_.push_back(fds_.size());
        if (s)
            s->add_pollfds(fds_);
    }
    fd_begin_.push_back(fds_.size());
    if (fds_.empty() && !timeout && !(for_signals && held_))
        return 0;
    ++host_polls_;
    int ready;
    if (held_) { // every look at the host lets the held signals in
        const timespec none{0, 0};
        ready = ::ppoll(fds_.data(), fds_.size(), timeout ? timeout : &none, &open_mask_);
    } else {
        ready = timeout ? ::ppoll(fds_.data(), fds_.size(), timeout, mask)
                        : ::poll(fds_.data(), fds_.size(), timeout_ms);
    }
    if (ready <= 0)
        return 0;
    for (size_t i = 0; i < sources_.size(); ++i) {
        const size_t first = fd_begin_[i], count = fd_begin_[i + 1] - first;
        if (sources_[i] && count)
            sources_[i]->poll_result(fds_.data() + first, count);
    }
    return ready;
}

// A busy program: descriptors are looked at without waiting, at most every
// kBusyPollUs, and what they hold is taken in.
void Scheduler::busy_poll(uint64_t now)
{
    if (servicing_)
        return;
    poll_host(0, nullptr);
    service_all(now); // timed state too (line timing, scripts, the console)
    // From the end of this poll: a slow host (a tracer) must not turn every
    // point into a poll.
    next_poll_ = (clock_.is_virtual() ? now : clock_.now()) + kBusyPollUs;
}

bool Scheduler::take_events(uint64_t now)
{
    if (timer_.update(now))
        flush_output(); // a tick: what the program wrote since its last wait leaves
    return cpu_.interrupt_flag && pic_.pending() >= 0 && cpu_.take_interrupts(pic_);
}

void Scheduler::eventful_point(uint64_t now)
{
    if (now >= next_poll_)
        busy_poll(now);
    if (take_events(now)) {
        streak_ = 0;
        return;
    }
    if (!servicing_ && ++streak_ >= kIdleStreak)
        idle_reached();
}

void Scheduler::idle_reached()
{
    // Not inside an interrupt handler: the tick it serves would be counted
    // late, and a tick held for a released slice would be lost.
    if (cpu_.handlers_running)
        return;
    if (idle_sleep_)
        idle_wait(clock_.now());
    else if (streak_ == kIdleStreak)
        flush_output(); // busy polling: the program waits all the same
}

void Scheduler::release_time_slice(unsigned quiet_ticks)
{
    if (servicing_ || replaying_)
        return;
    // Only ticks the program can take may be held for it.
    if (quiet_ticks > 1 && cpu_.interrupt_flag)
        hold_tick_ = timer_.ticks_raised() + quiet_ticks;
    struct Release { // also when the program ends inside the wait
        uint64_t &hold;
        ~Release() { hold = 0; }
    } release{hold_tick_};
    streak_ = kIdleStreak - 1;
    delivery_point();
}

uint64_t Scheduler::timer_deadline() const
{
    const uint64_t next = timer_.next_deadline();
    if (!hold_tick_ || next == UINT64_MAX)
        return next;
    return std::max(next, tick_time_us(hold_tick_));
}

void Scheduler::replay_held_ticks(uint64_t woke)
{
    if (!hold_tick_)
        return;
    replaying_ = true;
    replay_time_ = woke;
    struct Done {
        Scheduler &s;
        ~Done() { s.replaying_ = false, s.hold_tick_ = 0; }
    } done{*this};
    // The tick the program named, and any after it, come as usual.
    while (timer_.ticks_raised() + 1 < hold_tick_ && timer_.next_tick_us() < woke &&
           cpu_.interrupt_flag) {
        if (!timer_.raise_next())
            break;
        ++replayed_;
        cpu_.take_interrupts(pic_);
        if (pic_.requested(0))
            break; // the program's handler did not take it: no more
    }
}

uint64_t Scheduler::earliest_deadline()
{
    uint64_t d = timer_deadline();
    for (EventSource *s : sources_)
        if (s)
            d = std::min(d, s->next_deadline());
    return d;
}

void Scheduler::idle_wait(uint64_t now)
{
    // Whatever the sources have may be news to the program: look first.
    service_all(now);
    if (streak_ == 0)
        return;
    flush_output();
    ++sleeps_;
    const uint64_t woke = sleep_until(earliest_deadline(), now);
    streak_ = 0;
    take_events(woke);
}

uint64_t Scheduler::sleep_until(uint64_t deadline, uint64_t now)
{
    if (clock_.jumps()) {
        // Host descriptors are looked at without waiting; with nothing ready
        // the clock moves to the next event (a tick when nothing is due).
        if (poll_host(0, nullptr, nullptr, true) == 0)
            clock_.advance_to(deadline == UINT64_MAX ? now + tick_time_us(1) : deadline);
    } else if (deadline > now) {
        sleep_real(deadline == UINT64_MAX ? UINT64_MAX : deadline - now);
    }
    const uint64_t woke = clock_.now(); // the one clock read of the pass
    last_now_ = woke;
    next_poll_ = woke + kBusyPollUs;
    replay_held_ticks(woke);
    service_all(woke);
    return woke;
}

void Scheduler::sleep_real(uint64_t wait_us)
{
    // No deadline at all: a day, which ppoll() can express.
    const uint64_t wait = std::min<uint64_t>(wait_us, 86400000000u);
    const timespec ts{static_cast<time_t>(wait / 1000000u),
                      static_cast<long>(wait % 1000000u) * 1000};
    // Held signals: one that comes from here on stays pending until ppoll()
    // lets it through, which ends the sleep at once; one that came in the
    // last look at the host is news, and the machine stays awake.
    if (held_) {
        if (!wake_signal_news())
            poll_host(0, &ts);
        return;
    }
    // Not held (a machine outside a program's run): a sleep of a tick at
    // most saves the two mask changes; a signal just before it is looked at
    // after that tick.
    if (wake_signals_.empty() || wait <= tick_time_us(1)) {
        poll_host(0, &ts);
        return;
    }
    sigset_t outside;
    pthread_sigmask(SIG_BLOCK, &wake_set_, &outside);
    if (!wake_signal_news())
        poll_host(0, &ts, &outside);
    pthread_sigmask(SIG_SETMASK, &outside, nullptr);
}

bool Scheduler::wait_step(uint64_t t)
{
    if (clock_.is_virtual())
        clock_.advance_by(kVirtualPointUs);
    uint64_t now = clock_.now();
    if (now >= next_poll_)
        busy_poll(now);
    if (take_events(now))
        now = clock_.now();
    if (now >= t)
        return true;
    if (!idle_sleep_ && !clock_.jumps()) {
        flush_output();
        return false; // a faithful busy wait
    }
    const uint64_t d = std::min(t, earliest_deadline());
    if (d > now) {
        flush_output();
        ++sleeps_;
        now = sleep_until(d, now);
    } else {
        service_all(now);
    }
    if (take_events(now))
        now = clock_.now();
    return now >= t;
}

} // namespace pc
