#pragma once

// The serial seam on POSIX (serial_port_posix.cpp), with the two folders that map the port
// names to devices given by the caller, so that a test can give its own.

#include <memory>
#include <string>

#include "keyer/serial_port.h"

namespace pelorin {

struct PortFolders {
    std::string links;    // holds the COMn links (.config/pelorin-touch/ports of the home)
    std::string devices;  // holds the serial devices (/dev)
};

// Lists both folders now (the devices present at start-up) and maps COMn as
// keyer/port_device_map.h describes.
std::unique_ptr<SerialPort> makePosixSerialPort(const PortFolders& folders);

}  // namespace pelorin
