// The machine's clock: real (the host's monotonic clock) or virtual (a count
// that moves only when the machine says so), and the calendar arithmetic the
// BIOS and DOS need.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

struct CivilTime {
    int year = 2026, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    long usec = 0;
};

// The years DOS's date can hold.
constexpr int DOS_FIRST_YEAR = 1980, DOS_LAST_YEAR = 2099;
// "YYYY-MM-DD HH:MM:SS" (a 'T' may stand for the blank). False when malformed
// or out of range (a year DOS's date cannot hold).
bool parse_civil_time(const std::string &text, CivilTime &out);
// The host's local time now.
CivilTime host_local_time();
// Days since 1970-01-01 for a date, and back.
long days_from_civil(int year, int month, int day);
void civil_from_days(long days, int &year, int &month, int &day);
int day_of_week(long days); // 0 = Sunday

class MachineClock {
public:
    explicit MachineClock(bool virtual_clock);
    bool is_virtual() const { return virtual_; }
    // Whether waits jump to their end instead of passing: always for the
    // virtual clock; for the real one once it runs ahead.
    bool jumps() const { return virtual_ || run_ahead_; }
    // From now on the real clock moves forward whenever the machine would
    // wait (nobody is left to see real time pass).
    void start_run_ahead() { run_ahead_ = true; }
    // Microseconds since the machine started.
    uint64_t now() const;
    // Move forward (never back); only a clock that jumps does.
    void advance_to(uint64_t t);
    void advance_by(uint64_t us) { advance_to(now() + us); }

private:
    bool virtual_;
    bool run_ahead_ = false;
    uint64_t virtual_now_ = 0;
    uint64_t real_base_ = 0;
    uint64_t skipped_ = 0; // real clock: time jumped over while running ahead
};

uint64_t host_monotonic_us();

} // namespace pc
