#pragma once

// The serial seam on POSIX (serial_port_posix.cpp), over the checks of ports/port_checks_posix.h
// for the folders given by the caller, so that a test can give its own.

#include <memory>

#include "keyer/serial_port.h"
#include "ports/port_checks_posix.h"

namespace pelorin {

// Opens what the checks let through, and lastOpenOutcome says what they found. The close
// clears the exclusivity that its open set, and puts back the line settings that the open found
// once the written bytes have left, but not past the last write's deadline; what has not left
// by then is dropped, so that the close never waits for the line.
std::unique_ptr<SerialPort> makePosixSerialPort(const PortFolders& folders);

}  // namespace pelorin
