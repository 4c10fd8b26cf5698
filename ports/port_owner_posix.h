#pragma once

// The process table of ports/port_owner.h as Linux shows it. POSIX only:
// port_owner_posix.cpp.

#include "ports/port_owner.h"

namespace pelorin {

// The machine's own, from /proc.
ProcessTable systemProcessTable();

}  // namespace pelorin
