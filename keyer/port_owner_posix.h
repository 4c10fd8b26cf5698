#pragma once

// The process table of keyer/port_owner.h as Linux shows it. POSIX only:
// port_owner_posix.cpp.

#include "keyer/port_owner.h"

namespace pelorin {

// The machine's own, from /proc.
ProcessTable systemProcessTable();

}  // namespace pelorin
