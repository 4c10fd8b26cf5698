#pragma once

// The serial seam on POSIX (serial_port_posix.cpp), with the folders that map the port names
// to devices and that hold the UUCP lock files given by the caller, so that a test can give
// its own.

#include <memory>
#include <string>
#include <vector>

#include "keyer/serial_port.h"

namespace pelorin {

struct PortFolders {
    std::string links;    // holds the COMn links (.config/pelorin-touch/ports of the home)
    std::string devices;  // holds the serial devices (/dev)
    // Where programs put the UUCP lock files of the terminals they use.
    std::vector<std::string> locks = {"/var/lock", "/run/lock"};
};

// Lists the links and devices now (the devices present at start-up) and maps COMn as
// keyer/port_device_map.h describes. Only a character device that is a terminal of its own
// opens, judged by the terminal that the descriptor is (TIOCGDEV): never /dev/tty, /dev/ptmx,
// a console or a virtual console, nor a terminal that another program has as its own (see
// keyer/terminal_claims.h), holds exclusively, or a link that an ended keyer-sim left (see
// keyer/port_owner.h). lastOpenOutcome says which. The close clears the exclusivity that its
// open set, and puts back the line settings that the open found once the written bytes have
// left, but not past the last write's deadline.
std::unique_ptr<SerialPort> makePosixSerialPort(const PortFolders& folders);

}  // namespace pelorin
