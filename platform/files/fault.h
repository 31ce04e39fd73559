// The file layer's fault seam. Every system call the layer makes on a file's
// bytes or names (open, fstat, fcntl, read, write, lseek, ftruncate, fsync,
// close, rename, link, unlink, mkdir, the locks, a folder's opening) passes
// fault_point() first, with the call's name; so do the DOS file services'
// own (seam_call). Lookups made only to explain a failure or to follow a
// link (stat, lstat, readlink) and the sweep's probes of a dead process's
// temporaries are not counted. With no plan installed that is
// one test of a null pointer. With a plan, the seam counts the calls and, at
// the chosen one:
//   - fails it with the plan's errno (and the calls after it too, when
//     `sticky`), without making the call;
//   - or "crashes": the process ends there with _exit(kCrashStatus), leaving
//     on disk exactly what the calls before it left (run the workload in a
//     forked child).
// A test counts a workload's calls once with an empty plan, then runs it
// again for every n from 1 to that count (tests/support/file_faults.h).
#pragma once

#include <cerrno>

namespace files {

struct FaultPlan {
    long calls = 0;                              // calls seen so far
    long fail_at = 0;                            // 1-based call to fail or crash at; 0 for none
    int error = 0;                               // errno to fail with
    bool crash = false;                          // end the process at fail_at instead
    bool sticky = false;                         // fail every call from fail_at on
    long failed = 0;                             // calls failed so far
    const char *last_call = nullptr;             // name of the latest call seen
    const char *hit_call = nullptr;              // name of the call failed or crashed at
    void (*on_call)(const char *call) = nullptr; // told every call (to list them)
};

constexpr int kCrashStatus = 86; // a crash at the seam's exit status

// The plan in force, or null (production).
extern FaultPlan *fault_plan;

// The slow path, for a plan installed.
int fault_hit(const char *call);

// 0 to make the call, or the errno to fail it with (set in errno too).
inline int fault_point(const char *call)
{
    if (__builtin_expect(fault_plan != nullptr, 0))
        return fault_hit(call);
    return 0;
}

// Makes the call `make` unless the seam fails it: then -1 (errno set).
// For system calls the layer's users make themselves on a file it opened.
template <class Call> auto seam_call(const char *name, Call &&make) -> decltype(make())
{
    if (const int err = fault_point(name)) {
        errno = err;
        return -1;
    }
    return make();
}

} // namespace files
