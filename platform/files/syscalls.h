// The layer's own: each system call behind the fault seam.
#pragma once

#include "platform/files/fault.h"

namespace files::sys {

template <class Call> auto call(const char *name, Call &&make) -> decltype(make())
{
    return seam_call(name, static_cast<Call &&>(make));
}

} // namespace files::sys
