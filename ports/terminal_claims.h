#pragma once

// How another program shows on Linux that a terminal is its own, so that the checks of a port
// (port_checks_posix.h) never let it be taken: the terminal is the controlling terminal of a
// process (field 7, tty_nr, of /proc/<pid>/stat: a shell's pseudo-terminal, a serial console
// with a login on it), or a UUCP lock file names it and holds the pid of a running process.
// The readers of those texts are plain functions here; terminal_claims_posix.h asks the system.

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

// A device number in the kernel's 32-bit encoding (tty_nr of /proc/<pid>/stat, TIOCGDEV):
// minor bits 0-7 and 20-31, major bits 8-19.
DeviceNumber deviceNumberOfEncoded(std::uint32_t encoded);

// The controlling terminal named by the text of /proc/<pid>/stat, or nothing when the
// process has none (tty_nr 0) or the text is not such a line. The command name in
// parentheses may hold spaces and parentheses itself.
std::optional<DeviceNumber> controllingTerminalOfStat(std::string_view stat);

// Whether the text of /proc/<pid>/stat is a kernel thread's (PF_KTHREAD in field 9, flags).
// Kernel threads belong to the initial PID namespace alone: a /proc that shows one shows every
// process, and one that shows none (a PID namespace of its own, hidepid) may hide the process
// whose terminal a device is.
bool isKernelThreadStat(std::string_view stat);

// What a terminal is by its device number, which Linux gives out by a fixed plan.
enum class TerminalKind : std::uint8_t {
    Line,                  // a serial line: ttyS, ttyUSB, ttyACM, ttyAMA, ...
    PseudoTerminal,        // the far end of a pseudo-terminal (/dev/pts/N)
    PseudoTerminalMaster,  // /dev/ptmx and the masters it makes: each open makes a new one
    ControllingTerminal,   // /dev/tty: whatever terminal the opener has as its own
    Console,               // /dev/console and the virtual consoles /dev/tty0 to /dev/tty63
    OtherAuxiliary,        // the rest of major 5 (ttyprintk, ...): no line either
};
TerminalKind terminalKindOf(DeviceNumber device);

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
