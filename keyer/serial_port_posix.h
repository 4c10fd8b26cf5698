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
// keyer/port_device_map.h describes. A terminal that another program has as its own (see
// keyer/terminal_claims.h) does not open. The close puts back the line settings that the open
// found, once the written bytes have left, but not past the last write's deadline.
std::unique_ptr<SerialPort> makePosixSerialPort(const PortFolders& folders);

}  // namespace pelorin
