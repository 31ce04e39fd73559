// Driving the file layer's fault seam from a test: a workload run in a
// forked child under a fault plan, so that a crash (the child's _exit at
// the chosen call) leaves the disk as it was and the test goes on from it.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/fault.h"

namespace test_support {

// What one run of a workload under a plan came to.
struct FaultRun {
    long calls = 0;         // the layer's calls the child made (-1: unknown, it crashed)
    bool crashed = false;   // ended at the seam (kCrashStatus)
    bool hit = false;       // the chosen call was reached
    int exit_code = -1;     // the workload's return (the child's exit code)
    std::string hit_call;   // the name of the call failed or crashed at
    std::string calls_seen; // every call's name, in order (when counting)
};

// Runs `workload` in a forked child with `plan` installed; its return value
// is the child's exit code. A workload that does not end within
// `timeout_ms` is killed and reported as exit code -2.
FaultRun run_under_plan(const std::function<int()> &workload, files::FaultPlan plan,
                        int timeout_ms = 20000);
// The number of layer calls the workload makes (with their names).
FaultRun count_calls(const std::function<int()> &workload);

// One case of a sweep: fail call `at` with `error`, or crash there (error 0).
struct FaultCase {
    long at;
    int error;
    std::string name() const; // "call 7 EIO", "call 7 crash"
};
// Every call from 1 to `calls`, with each of `errors`, then a crash at each.
std::vector<FaultCase> sweep_cases(long calls, std::vector<int> errors = {EIO, ENOSPC, EACCES});

// Installs a plan in this process while it lives (for workloads that can
// run in place: no crash).
class ScopedFaultPlan {
public:
    explicit ScopedFaultPlan(files::FaultPlan &plan) { files::fault_plan = &plan; }
    ~ScopedFaultPlan() { files::fault_plan = nullptr; }
    ScopedFaultPlan(const ScopedFaultPlan &) = delete;
    ScopedFaultPlan &operator=(const ScopedFaultPlan &) = delete;
};

} // namespace test_support
