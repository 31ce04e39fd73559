// The time calls of pc.h on the running machine: delay, the BIOS tick count
// and DOS date and time from the timer.
#include "platform/machine/machine_impl.h"
#include "platform/pc.h"

using pc::machine;

void delay(unsigned ms)
{
    pc::Machine &m = machine();
    m.delivery_point();
    // The deadline is taken after the delivery point, so time spent there does not shorten the
    // wait. The cast comes before the multiplication because 5,000,000 ms is 5,000,000,000 us,
    // more than 32 bits hold.
    const uint64_t until = m.clock.now() + static_cast<uint64_t>(ms) * 1000u;
    for (;;) {
        m.check_host();
        if (m.sched.wait_step(until))
            return;
    }
}

uint32_t bios_ticks()
{
    pc::Machine &m = machine();
    // Interrupts are delivered before the count is read, so a program that loops on this call
    // alone still gets its timer ticks served.
    m.delivery_point();
    return m.timer.bios_ticks();
}

uint32_t ticks_since_start()
{
    pc::Machine &m = machine();
    m.delivery_point();
    return m.timer.ticks_since_start();
}

void dos_getdate(dosdate_t *d)
{
    pc::Machine &m = machine();
    m.delivery_point();
    int year, month, day, dow;
    // One call fills all four values, so the fields belong to the same reading of the timer.
    m.timer.date(year, month, day, dow);
    d->year = static_cast<uint16_t>(year);
    d->month = static_cast<uint8_t>(month);
    d->day = static_cast<uint8_t>(day);
    d->dayofweek = static_cast<uint8_t>(dow);
}

void dos_gettime(dostime_t *t)
{
    pc::Machine &m = machine();
    m.delivery_point();
    int h, mi, s, hs;
    m.timer.time(h, mi, s, hs);
    t->hour = static_cast<uint8_t>(h);
    t->minute = static_cast<uint8_t>(mi);
    t->second = static_cast<uint8_t>(s);
    t->hsecond = static_cast<uint8_t>(hs);
}
