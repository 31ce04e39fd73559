// The door library for applications: the visit record and every public
// routine of the door (serial line, local screen and keyboard, caller I/O,
// text display, sysop console, time accounting, door open and close).
#pragma once

#include "door/console/console.h"
#include "door/io/io.h"
#include "door/io/textfile.h"
#include "door/io/timeacct.h"
#include "door/link/link.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
