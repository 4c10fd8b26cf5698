#pragma once

// What an open of a port found: that it gave the port, or why it did not. The platform tells
// the case and the facts; the program words them for the operator.

#include <cstdint>
#include <string>

namespace pelorin {

enum class OpenVerdict : std::uint8_t {
    Opened,
    // Taken, but whether another program uses the terminal could not be checked: no other
    // process is in sight (a PID namespace of its own); a link or a pinned path named it.
    OpenedUnchecked,
    NotTold,                   // not opened, and the platform tells no reason
    NoDevice,                  // no device has the port's name
    Missing,                   // the path leads nowhere
    PermissionDenied,          // `group`, where not empty, may open it
    HeldByAnotherProgram,      // locked or made exclusive by another opener
    ControllingTerminal,       // the controlling terminal of `process`
    Locked,                    // a UUCP lock file names the device and `process`
    NotATerminal,              // a file, or a device that is no terminal
    StandsForAnotherTerminal,  // /dev/tty and the like: it opens another terminal
    PseudoTerminalMaster,      // /dev/ptmx: it makes a new terminal that nobody reads
    Console,                   // the console or a virtual console
    LeftByEndedOwner,          // a link whose owner record names a process that has ended
    // A pseudo-terminal among the serial devices while no other process is in sight.
    UncheckedPseudoTerminal,
    LineSettingsRefused,  // opened, but the line settings were refused (no serial line)
    SystemError,          // `error`, the system's error number
};

struct OpenOutcome {
    OpenVerdict verdict = OpenVerdict::NotTold;
    // What the open took the port's name for, as the platform's bytes (a path on POSIX; for
    // NoDevice the link that would name one); empty where the platform names none.
    std::string device{};
    std::string leadsTo{};  // the device that `device` leads to, where it is a link
    std::int32_t process = 0;
    int error = 0;
    std::string group{};

    friend bool operator==(const OpenOutcome&, const OpenOutcome&) = default;
};

}  // namespace pelorin
