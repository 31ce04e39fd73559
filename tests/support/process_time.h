// Processor and wall time of this process, for the tests that bound what
// waiting costs and for the benchmarks that report it.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace process_time {

// User plus system time of this process so far, in seconds.
inline double cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The host's monotonic clock, in seconds.
inline double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace process_time
