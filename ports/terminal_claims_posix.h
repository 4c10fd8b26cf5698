#pragma once

// Other programs' claims on a terminal as this system shows them: the controlling terminals in
// /proc, the consoles in /sys and the UUCP lock folders. POSIX only; the texts are read by
// terminal_claims.h.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "ports/terminal_claims.h"

namespace pelorin {

// The processes that /proc shows now; a process whose entry cannot be read (gone meanwhile,
// or hidden) is left out.
struct ProcessView {
    // Each controlling terminal with a process that has it, one other than this program where
    // there is one.
    std::map<DeviceNumber, std::int32_t> terminals;
    // Whether these are every process of the system (see isKernelThreadStat), so that a
    // terminal that none has is no process's.
    bool complete = false;
};
ProcessView processView();

// The terminals that the kernel writes its console to (/sys/class/tty/console/active), such as
// a serial line ttyS0 with console=ttyS0.
std::set<DeviceNumber> consoleTerminals();

// The path of the device in /dev by its number: /dev/pts/N for a pseudo-terminal, else /dev/
// and its name in /sys/dev/char; empty when neither knows it.
std::string devicePathOf(DeviceNumber device);

// The pid in a lock file in one of the folders that names a device at one of the paths and
// holds the pid of a running process (one that kill(pid, 0) finds, even one this program may
// not signal); nothing when there is none. A lock whose process is gone is stale and claims
// nothing.
std::optional<std::int32_t> liveUucpLockHolder(std::span<const std::string> devicePaths,
                                               std::span<const std::string> lockFolders);

}  // namespace pelorin
