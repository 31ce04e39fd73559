// The door library for applications: the visit record and every public
// routine of the door (serial line, local screen and keyboard, caller I/O,
// text display, sysop console, time accounting, door open and close).
#pragma once

#include "door/link/visit.h"
#include "door/serial/serial.h"
#if __has_include("door/serial/local.h")
#include "door/serial/local.h"
#endif
#if __has_include("door/io/io.h")
#include "door/io/io.h"
#endif
#include "door/io/textfile.h"
#if __has_include("door/console/console.h")
#include "door/console/console.h"
#endif
#if __has_include("door/link/timeacct.h")
#include "door/link/timeacct.h"
#endif
#include "door/link/link.h"
