#pragma once

// Other programs' claims on a terminal as this system shows them: the controlling terminals in
// /proc and the UUCP lock folders. POSIX only; the texts are read by terminal_claims.h.

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "keyer/terminal_claims.h"

namespace pelorin {

// The controlling terminals of every process whose /proc entry can be read now; a process
// whose entry cannot be read (gone meanwhile, or hidden) is left out.
std::set<DeviceNumber> controllingTerminals();

// Whether a lock file in one of the folders names the device and holds the pid of a
// running process (one that kill(pid, 0) finds, even one this program may not signal). A
// lock whose process is gone is stale and claims nothing.
bool hasLiveUucpLock(std::string_view devicePath, std::span<const std::string> lockFolders);

}  // namespace pelorin
