// The layer's own helpers, shared by its files.
#pragma once

#include <sys/types.h>

#include "platform/files/files.h"

namespace files {

Kind kind_of_mode(mode_t m);
// A refusal of what is no regular file, with its kind.
Status refused(Kind k);

// Temporaries are named ".stk-tmp-<pid>-<n>" in their folder (the DOS
// files' too), and hold a read lock on kTempAlive while they are open.
constexpr char kTempPrefix[] = ".stk-tmp-";
constexpr off_t kTempAlive = 0x7FFFFFFF00000000LL + 4;

} // namespace files
