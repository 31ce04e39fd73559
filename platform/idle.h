// What happens at a delivery point: host event sources are serviced (every
// 100 microseconds of machine time), the timer raises its ticks, pending
// hardware interrupts are taken, and a program that keeps polling without
// anything changing is put to sleep in poll() (real clock) or has its clock
// moved to the next event (virtual clock, or the real clock running ahead
// once the host line is gone).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/host.h"
#include "platform/pic.h"
#include "platform/timer.h"

namespace pc {

class Scheduler {
public:
    // Delivery points in a row without activity before the machine idles.
    static constexpr unsigned kIdleStreak = 256;
    // Host sources are serviced at least this often (machine time).
    static constexpr uint64_t kServiceUs = 100;

    Scheduler(MachineClock &clock, Timer &timer, Pic &pic, Cpu &cpu, bool idle_sleep);

    void add(EventSource *src);
    void remove(EventSource *src);
    void note_activity() { streak_ = 0; }

    void delivery_point();
    // One step of a wait until machine time `t` with interrupts served
    // (delay()): services, ticks, interrupts, then sleeps or jumps towards
    // the next event. Returns true once `t` has come.
    bool wait_step(uint64_t t);
    // Services every source now, whatever the schedule.
    void service_now() { service_all(clock_.now()); }

    uint64_t sleeps() const { return sleeps_; }

private:
    void service_all(uint64_t now);
    bool take_events(uint64_t now); // timer and interrupts; true when one ran
    uint64_t earliest_deadline();
    void idle_wait();
    void sleep_until(uint64_t deadline);

    MachineClock &clock_;
    Timer &timer_;
    Pic &pic_;
    Cpu &cpu_;
    bool idle_sleep_;
    std::vector<EventSource *> sources_;
    std::vector<pollfd> fds_;
    unsigned streak_ = 0;
    uint64_t next_service_ = 0;
    uint64_t sleeps_ = 0;
    int servicing_ = 0;
};

} // namespace pc
