#include "platform/devices/timer.h"

#include <cstdint>

#include "platform/pc.h"

namespace pc {

namespace {

constexpr uint64_t kDivisor = 65536;
constexpr uint64_t kMaxOwed = 3;

} // namespace

// Both conversions are exact floor divisions. In 64 bits while the product
// fits (178 days of machine time), where the division by a constant is a
// multiplication; beyond that in 128 bits, which takes a library call.
uint64_t tick_time_us(uint64_t n)
{
    constexpr uint64_t kUsPerTickNum = kDivisor * 1000000u;
    if (n <= UINT64_MAX / kUsPerTickNum)
        return n * kUsPerTickNum / static_cast<uint64_t>(PIT_HZ);
    return static_cast<uint64_t>(static_cast<unsigned __int128>(n) * kUsPerTickNum /
                                 static_cast<uint64_t>(PIT_HZ));
}

uint64_t ticks_at_us(uint64_t t)
{
    constexpr uint64_t kHz = static_cast<uint64_t>(PIT_HZ);
    const uint64_t n = t <= UINT64_MAX / kHz
                           ? t * kHz / (kDivisor * 1000000u)
                           : static_cast<uint64_t>(static_cast<unsigned __int128>(t) * kHz /
                                                   (kDivisor * 1000000u));
    // Make the result agree exactly with tick_time_us (rounding both ways).
    if (tick_time_us(n + 1) <= t)
        return n + 1;
    if (n > 0 && tick_time_us(n) > t)
        return n - 1;
    return n;
}

Timer::Timer(Pic &pic, const CivilTime &start) : pic_(pic)
{
    const uint64_t day_us =
        (static_cast<uint64_t>(start.hour) * 3600u + static_cast<uint64_t>(start.minute) * 60u +
         static_cast<uint64_t>(start.second)) *
            1000000u +
        static_cast<uint64_t>(start.usec);
    // The first tick at or after the start, so that the time reads back as set.
    start_tod_ticks_ = ticks_at_us(day_us);
    if (tick_time_us(start_tod_ticks_) < day_us)
        ++start_tod_ticks_;
    start_days_ = days_from_civil(start.year, start.month, start.day);
}

bool Timer::update(uint64_t now)
{
    if (now < next_tick_us_)
        return false; // the common case at a delivery point: nothing due
    const uint64_t due = ticks_at_us(now);
    if (due <= raised_ || pic_.requested(0))
        return false;
    if (due - raised_ > kMaxOwed)
        raised_ = due - kMaxOwed;
    return raise_next();
}

bool Timer::raise_next()
{
    if (pic_.requested(0))
        return false;
    ++raised_;
    next_tick_us_ = tick_time_us(raised_ + 1);
    // The output of the counter in mode 3 rises once a period.
    pic_.set_line(0, false);
    pic_.set_line(0, true);
    return true;
}

uint64_t Timer::next_deadline() const
{
    return pic_.requested(0) ? UINT64_MAX : tick_time_us(raised_ + 1);
}

void Timer::bios_tick(uint64_t now)
{
    // Before the count's next tick time nothing can be owed: the common case,
    // which needs no conversion of `now` to ticks.
    if (now < tick_time_us(static_cast<uint64_t>(count_) + 1))
        return;
    const uint64_t elapsed = ticks_at_us(now);
    if (elapsed > count_) // ticks owed and dropped are counted here too
        count_ = static_cast<uint32_t>(elapsed);
}

uint32_t Timer::bios_ticks() const
{
    return static_cast<uint32_t>((start_tod_ticks_ + count_) % TICKS_PER_DAY);
}

void Timer::date(int &year, int &month, int &day, int &dayofweek) const
{
    const long days = start_days_ + static_cast<long>((start_tod_ticks_ + count_) / TICKS_PER_DAY);
    civil_from_days(days, year, month, day);
    dayofweek = day_of_week(days);
}

void Timer::time(int &hour, int &minute, int &second, int &hsecond) const
{
    const uint32_t ticks = bios_ticks();
    if (ticks != time_memo_.ticks) { // the time is asked for far more often than it ticks
        const uint64_t cs = tick_time_us(ticks) / 10000u; // hundredths since midnight
        time_memo_ = {ticks, static_cast<int>(cs / 360000u), static_cast<int>(cs / 6000u % 60u),
                      static_cast<int>(cs / 100u % 60u), static_cast<int>(cs % 100u)};
    }
    hour = time_memo_.hour;
    minute = time_memo_.minute;
    second = time_memo_.second;
    hsecond = time_memo_.hsecond;
}

} // namespace pc
