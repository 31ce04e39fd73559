// Channel 0 of the 8254 timer on IRQ 0 at 1193182/65536 Hz, and the BIOS
// side of it: the tick count since midnight that the int 08h handler keeps,
// the date that rolls over at midnight, DOS date and time from them.
#pragma once

#include <cstdint>

#include "platform/core/clock.h"
#include "platform/devices/pic.h"

namespace pc {

constexpr uint32_t TICKS_PER_DAY = 0x1800B0; // what the BIOS counts to midnight

// Machine time (microseconds) of timer tick `n`.
uint64_t tick_time_us(uint64_t n);
// Ticks that have occurred at machine time `t`.
uint64_t ticks_at_us(uint64_t t);

class Timer {
public:
    Timer(Pic &pic, const CivilTime &start);
    // Raises IRQ 0 for a tick that is due. Ticks owed while the CPU could not
    // take them are raised one after another, up to a few; older ones are
    // dropped (the BIOS count still catches up with the time). True when a
    // tick was raised.
    bool update(uint64_t now);
    // Before this machine time update() has nothing to do.
    uint64_t next_tick_us() const { return next_tick_us_; }
    // Machine time of the next tick the timer can raise; UINT64_MAX while a
    // raised tick waits to be taken.
    uint64_t next_deadline() const;
    // Ticks raised on IRQ 0 so far.
    uint64_t ticks_raised() const { return raised_; }
    // Raises the next tick whatever the time (a tick the machine slept
    // through, replayed); false while the last one waits to be taken.
    bool raise_next();

    // The BIOS int 08h work: bring the count up to the ticks elapsed.
    void bios_tick(uint64_t now);
    uint32_t ticks_since_start() const { return count_; }
    uint32_t bios_ticks() const; // since midnight
    void date(int &year, int &month, int &day, int &dayofweek) const;
    void time(int &hour, int &minute, int &second, int &hsecond) const;

private:
    Pic &pic_;
    uint64_t raised_ = 0;                     // ticks raised on IRQ 0 so far
    uint64_t next_tick_us_ = tick_time_us(1); // when tick raised_ + 1 is due
    uint32_t count_ = 0;                      // ticks counted by the BIOS since start
    uint64_t start_tod_ticks_;                // tick count since midnight at start
    long start_days_;                         // the start date, days since 1970
    struct TimeMemo {                         // time() of the BIOS tick count `ticks`
        uint32_t ticks = UINT32_MAX;
        int hour = 0, minute = 0, second = 0, hsecond = 0;
    };
    mutable TimeMemo time_memo_;
};

} // namespace pc
