#pragma once

// Which device a port's device path opens on POSIX, and whether it may be taken. The checks
// that can be made before the open are made first, so that another program's terminal is not
// even opened (an open of a serial line may change its modem lines); the same checks then look
// at the terminal that the open descriptor really is (TIOCGDEV), and take the lock that keeps
// other openers out. Only a character device that is a terminal of its own is taken: never
// /dev/tty, /dev/ptmx, a console or a virtual console, nor a terminal that another program has
// as its own (terminal_claims.h) or holds exclusively, nor a link that an ended owner left
// (port_owner.h). The serial seam's POSIX file performs the open between the two. POSIX only:
// port_checks_posix.cpp.

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ports/open_outcome.h"
#include "ports/port_device_map.h"
#include "ports/port_owner.h"
#include "ports/terminal_claims.h"
#include "ports/terminal_claims_posix.h"

namespace pelorin {

// The folders that map the port names to devices and that hold the UUCP lock files, given by
// the caller, so that a test can give its own.
struct PortFolders {
    std::string links;    // holds the COMn links (.config/pelorin-touch/ports of the home)
    std::string devices;  // holds the serial devices (/dev)
    // Where programs put the UUCP lock files of the terminals they use.
    std::vector<std::string> locks = {"/var/lock", "/run/lock"};
};

// The folders of this system: the ports folder of the user's home (none where the password
// database gives no home), /dev, and the usual lock folders.
PortFolders systemPortFolders();

// A device that the checks before the open let through, with what the checks after it hold
// the opened terminal against.
struct PortCandidate {
    std::string path;    // what to open, as the bytes of the path
    std::string target;  // the path with every link followed; empty when it leads nowhere
    DeviceNumber named;  // the device that the path names
    PortSource source = PortSource::PinnedPath;
};

class PortChecks {
public:
    // Lists the links and devices now (the devices present at start-up) and maps COMn as
    // port_device_map.h describes; each search lists the links again.
    explicit PortChecks(const PortFolders& folders);

    // A search for the keyer's port begins: the ports folder is read again (port_device_map.h:
    // relink), and what the checks learn of other processes' terminals and of the consoles is
    // learnt afresh, once, at the first device that needs it.
    void beginSearch();

    // The checks before the open: the device to open for a device path (devicePathFor's
    // "\\.\COMn", or a pinned port's absolute path), or nothing when a check refused it.
    std::optional<PortCandidate> beforeOpen(std::u16string_view devicePath);

    // The open of the candidate failed with the system's error number `error`.
    void openFailed(const PortCandidate& candidate, int error);

    // The checks of the open descriptor of the candidate, and the lock that keeps other
    // openers out: true when the port may be taken. On false the caller closes the descriptor,
    // and what another program set on the terminal stays as it is.
    bool afterOpen(const PortCandidate& candidate, int descriptor);

    // What the latest open was found to be: Opened or OpenedUnchecked once afterOpen took the
    // port, else why not.
    const OpenOutcome& outcome() const { return outcome_; }

private:
    void refuse(OpenVerdict verdict, std::string device = {});
    void refuseForError(int error, const std::string& path);
    std::string wouldBeLink(std::u16string_view devicePath) const;
    std::optional<OpenVerdict> claimOn(DeviceNumber terminal, dev_t fileSystem,
                                       const std::string& target, PortSource source);
    bool isLeftByEndedOwner(const std::string& path);
    const ProcessView& processView();
    const std::set<DeviceNumber>& consoles();

    PortDeviceMap devices_;
    std::string linksFolder_;
    std::vector<std::string> lockFolders_;
    std::optional<ProcessView> processView_;
    std::optional<std::set<DeviceNumber>> consoles_;
    std::optional<ProcessTable> ownerProcesses_;
    OpenOutcome outcome_;
    bool unchecked_ = false;  // the latest open's terminal could not be checked
};

}  // namespace pelorin
