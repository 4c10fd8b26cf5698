#pragma once

// A port that the operator names on the command line, to be opened instead of the probe's
// search through COM1 to COM256; also the port that a connect chose, to open it again.

#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

struct PinnedPort {
    std::u16string portName;    // the PortName once it opens: "COMn", or the device path
    std::u16string devicePath;  // what the serial seam opens: "\\.\COMn", or the device path

    friend bool operator==(const PinnedPort&, const PinnedPort&) = default;
};

// Which spellings of a port the platform takes.
enum class PinnedPortForms {
    ComNames,                // COM1 to COM256
    ComNamesAndDevicePaths,  // also an absolute path to a device (POSIX)
};

// The port that a command line argument names: "COMn" for n from 1 to 256, without leading
// zeros, "COM" in any case (as Windows takes it; the PortName is upper case), or, where the
// forms allow it, a path that starts with "/", opened as it is and named with a control
// character in it as "?". Nothing for any other text.
std::optional<PinnedPort> pinnedPortFor(std::u16string_view argument, PinnedPortForms forms);

}  // namespace pelorin
