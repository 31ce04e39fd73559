#include "platform/idle.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace pc {

namespace {

// Machine time a virtual delivery point costs: about one ISA bus cycle. It
// keeps virtual time moving in a program that is busy and never idles.
constexpr uint64_t kVirtualPointUs = 1;
// A real-clock sleep never exceeds this, so that host signals are looked at.
constexpr uint64_t kMaxSleepUs = 250000;

} // namespace

Scheduler::Scheduler(MachineClock &clock, Timer &timer, Pic &pic, Cpu &cpu, bool idle_sleep)
    : clock_(clock), timer_(timer), pic_(pic), cpu_(cpu), idle_sleep_(idle_sleep)
{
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
    next_service_ = now + kServiceUs;
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i])
            sources_[i]->service(now);
}

bool Scheduler::take_events(uint64_t now)
{
    timer_.update(now);
    return cpu_.interrupt_flag && pic_.pending() >= 0 && cpu_.take_interrupts(pic_);
}

void Scheduler::delivery_point()
{
    if (clock_.is_virtual())
        clock_.advance_by(kVirtualPointUs);
    const uint64_t now = clock_.now();
    if (now >= next_service_)
        service_all(now);
    if (take_events(now)) {
        streak_ = 0;
        return;
    }
    if (idle_sleep_ && !servicing_ && ++streak_ >= kIdleStreak)
        idle_wait();
}

uint64_t Scheduler::earliest_deadline()
{
    uint64_t d = timer_.next_deadline();
    for (EventSource *s : sources_)
        if (s)
            d = std::min(d, s->next_deadline());
    return d;
}

void Scheduler::idle_wait()
{
    // Whatever the sources have may be news to the program: look first.
    service_all(clock_.now());
    if (streak_ == 0)
        return;
    ++sleeps_;
    sleep_until(earliest_deadline());
    streak_ = 0;
    take_events(clock_.now());
}

void Scheduler::sleep_until(uint64_t deadline)
{
    fds_.clear();
    for (EventSource *s : sources_)
        if (s)
            s->add_pollfds(fds_);
    const uint64_t now = clock_.now();
    if (clock_.jumps()) {
        // Host descriptors are looked at without waiting; with nothing ready
        // the clock moves to the next event (a tick when nothing is due).
        const int ready = fds_.empty() ? 0 : ::poll(fds_.data(), fds_.size(), 0);
        if (ready <= 0)
            clock_.advance_to(deadline == UINT64_MAX ? now + tick_time_us(1) : deadline);
    } else if (deadline > now) {
        const uint64_t wait = std::min(deadline - now, kMaxSleepUs);
        timespec ts{static_cast<time_t>(wait / 1000000u), static_cast<long>(wait % 1000000u) * 1000};
        ::ppoll(fds_.data(), fds_.size(), &ts, nullptr);
    }
    service_all(clock_.now());
}

bool Scheduler::wait_step(uint64_t t)
{
    if (clock_.is_virtual())
        clock_.advance_by(kVirtualPointUs);
    uint64_t now = clock_.now();
    if (now >= next_service_)
        service_all(now);
    take_events(now);
    now = clock_.now();
    if (now >= t)
        return true;
    if (!idle_sleep_ && !clock_.jumps())
        return false; // a faithful busy wait
    const uint64_t d = std::min(t, earliest_deadline());
    if (d > now) {
        ++sleeps_;
        sleep_until(d);
    } else {
        service_all(now);
    }
    take_events(clock_.now());
    return clock_.now() >= t;
}

} // namespace pc
