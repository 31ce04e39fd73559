// The fault seam's slow path: counting, failing, crashing.
#include "platform/files/fault.h"

#include <unistd.h>

#include <cerrno>

namespace files {

FaultPlan *fault_plan = nullptr;

int fault_hit(const char *call)
{
    FaultPlan &p = *fault_plan;
    ++p.calls;
    p.last_call = call;
    if (p.on_call)
        p.on_call(call);
    const bool at = p.fail_at > 0 && p.calls == p.fail_at;
    // With fail_at 3 and sticky set, call 3 matches `at` and calls 4, 5 and on match `after`;
    // hit_call keeps call 3's name.
    const bool after = p.sticky && p.fail_at > 0 && p.calls > p.fail_at;
    if (!at && !after)
        return 0;
    if (at)
        p.hit_call = call;
    // _exit runs no destructors and flushes no stdio buffers, as in a real crash.
    if (p.crash)
        ::_exit(kCrashStatus);
    ++p.failed;
    errno = p.error;
    return p.error;
}

} // namespace files
