#pragma once

// Other programs' claims on a terminal as this system shows them: the controlling terminals in
// /proc, the consoles in /sys and the UUCP lock folders. POSIX only; the texts are read by
// terminal_claims.h.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ports/terminal_claims.h"

namespace pelorin {

// The processes that /proc shows now; a process whose entry cannot be read (gone meanwhile,
// or hidden) is left out.
struct ProcessView {
    // Each controlling terminal with the processes that have it, those other than this program
    // first.
    std::map<DeviceNumber, std::vector<std::int32_t>> terminals;
    // Whether these are every process of the system (see isKernelThreadStat), so that a
    // terminal that none has is no process's.
    bool complete = false;
};
ProcessView processView();

// Whether the process numbers its pseudo-terminals apart from those of the devpts whose device
// is `ours`: the devpts on its /dev/pts (in /proc/<pid>/mountinfo) is another, as a container's
// of its own is, which gives out the numbers from 0 again, so that the same device number names
// another terminal there. False where that cannot be seen (no devpts on its /dev/pts, the
// process gone): the process may then have the very terminal.
bool hasOtherPseudoTerminals(std::int32_t pid, dev_t ours);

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
