// The layer's own: each system call behind the fault seam.
#pragma once

#include <cerrno>

#include "platform/files/fault.h"

namespace files::sys {

// Makes the call unless the seam fails it (then -1 with errno set).
template <class Call> auto call(const char *name, Call &&make) -> decltype(make())
{
    if (const int err = fault_point(name)) {
        errno = err;
        return -1;
    }
    return make();
}

} // namespace files::sys
