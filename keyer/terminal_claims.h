#pragma once

// How another program shows on Linux that a terminal is its own, so that the serial seam
// never takes it: the terminal is the controlling terminal of a process (field 7, tty_nr, of
// /proc/<pid>/stat: a shell's pseudo-terminal, a serial console with a login on it), or a
// UUCP lock file names it and holds the pid of a running process. The readers of those texts
// are plain functions here; terminal_claims_posix.h asks the system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// A device as major and minor number (the kernel's, not an encoding of either).
struct DeviceNumber {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;

    friend auto operator<=>(const DeviceNumber&, const DeviceNumber&) = default;
};

// The controlling terminal named by the text of /proc/<pid>/stat, or nothing when the
// process has none (tty_nr 0) or the text is not such a line. The command name in
// parentheses may hold spaces and parentheses itself.
std::optional<DeviceNumber> controllingTerminalOfStat(std::string_view stat);

// The names of the lock files that programs make for the device at this path (every link
// followed): "LCK.." and the path's last part ("LCK..ttyUSB0"); for a device in a folder
// beneath /dev also the path after "/dev/" with "_", "." or ":" for each "/" ("LCK..pts_3",
// "LCK..pts.3", "LCK..pts:3"), as programs differ there.
std::vector<std::string> uucpLockNames(std::string_view devicePath);

// The pid that a lock file holds: ten ASCII digits padded with spaces (HDB UUCP, what the
// file system standard asks for), a shorter or longer decimal number, either followed by a
// line end or other words, or a 4-byte binary int (the older UUCP form). Nothing for any
// other text and for a pid below 1, which names no single process.
std::optional<std::int32_t> pidOfLockFile(std::string_view contents);

}  // namespace pelorin
