/*
 * Turns calendar dates into day counts and back, reads the host's clocks, and keeps the machine's
 * microsecond time. The date conversions count years from March, which puts the leap day last.
 * MachineClock either holds a bare counter or offsets the host's monotonic clock, and both forms
 * move only forward through advance_to.
 */
#include "platform/core/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace pc {

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

} // namespace

bool parse_civil_time(const std::string &text, CivilTime &out)
{
    // %n is not counted among the 7 conversions; comparing it with the text's length rejects
    // trailing characters. out is written only on success.
    int y, mo, d, h, mi, s;
    char sep;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s,
                    &used) != 7 ||
        used != static_cast<int>(text.size()) || (sep != ' ' && sep != 'T'))
        return false;
    // The month test must come before days_in_month, which indexes its table with m - 1. %2d
    // accepts a sign, hence the tests below zero.
    if (y < DOS_FIRST_YEAR || y > DOS_LAST_YEAR || mo < 1 || mo > 12 || d < 1 ||
        d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return false;
    out = CivilTime{y, mo, d, h, mi, s, 0};
    return true;
}

CivilTime host_local_time()
{
    // One reading supplies both the seconds and the microseconds, so they belong to the same
    // instant.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    return CivilTime{tm.tm_year + 1900,
                     tm.tm_mon + 1,
                     tm.tm_mday,
                     tm.tm_hour,
                     tm.tm_min,
                     tm.tm_sec,
                     static_cast<long>(tv.tv_usec)};
}

// Howard Hinnant's civil-from-days algorithms, proleptic Gregorian.
long days_from_civil(int y, int m, int d)
{
    // January and February count as months 10 and 11 of the year before: 1970-01-01 becomes year
    // 1969, day 306, and the result is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long z, int &y, int &m, int &d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year within the 400-year era.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day 0 gives 11 % 7 = 4, a Thursday. For negative days the remainder is at least -6, so adding 11
// keeps the sum positive.
int day_of_week(long days) { return static_cast<int>(((days % 7) + 11) % 7); }

uint64_t host_monotonic_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

MachineClock::MachineClock(bool virtual_clock)
    : virtual_(virtual_clock), real_base_(host_monotonic_us())
{
}

uint64_t MachineClock::now() const
{
    return virtual_ ? virtual_now_ : host_monotonic_us() - real_base_ + skipped_;
}

void MachineClock::advance_to(uint64_t t)
{
    if (virtual_) {
        if (t > virtual_now_)
            virtual_now_ = t;
    } else if (run_ahead_) {
        // With now at 5000 and t at 8000, skipped_ grows by 3000; later readings keep that lead. A
        // real clock not running ahead ignores the call.
        const uint64_t now = this->now();
        if (t > now)
            skipped_ += t - now;
    }
}

} // namespace pc
