#pragma once

// How a port name finds its device on a platform without COM devices. The names tried
// stay COM1 to COM256:
// - an entry named COMn in the ports folder (a link to a device) claims number n, whether
//   or not its device is there;
// - the serial devices present at start-up take the free numbers from COM1 upwards, first
//   every ttyUSB<k>, then every ttyACM<k>, then every ttyS<k>, each family by k; a device
//   that a COMn entry leads to already takes no second number;
// - a number with neither has no device, so its port does not open.
// A new search reads the ports folder again (relink): a link named COMn is the operator's own
// choice and claims n from then on, while the numbers that the devices took at start-up stay.
// Portable: port_listing_posix.h lists the two folders, and port_checks_posix.h checks what
// this names before it is opened.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// An entry of the ports folder.
struct PortLink {
    std::string name;    // the entry's name; only COM1 to COM256 (no leading zeros) count
    std::string path;    // what to open for it: the entry itself, as a path
    std::string target;  // the device it finally leads to; empty when it leads nowhere
};

// An entry of the folder that holds the serial devices (on Linux: /dev).
struct DeviceEntry {
    std::string name;
    std::string target;  // the device it finally is, every link followed; may be empty
};

struct DeviceListing {
    std::string folder;
    std::vector<DeviceEntry> entries;
};

// How a device was named: by a COMn link, by its place among the serial devices of the
// device folder, or by a pinned path.
enum class PortSource : std::uint8_t { Link, DeviceFolder, PinnedPath };

struct PortDevice {
    std::string path;  // what to open, as the bytes of the path
    PortSource source = PortSource::PinnedPath;
    friend bool operator==(const PortDevice&, const PortDevice&) = default;
};

class PortDeviceMap {
public:
    PortDeviceMap() = default;
    PortDeviceMap(std::span<const PortLink> links, const DeviceListing& devices);

    // The links of the ports folder as it is now take the place of the ones before: each
    // claims its number, also one that a device took; a number whose link is gone has no
    // device. The devices keep the numbers that they took when the map was made.
    void relink(std::span<const PortLink> links);

    // The path to open for port number n, or nothing.
    std::optional<std::string> deviceFor(int number) const;

    // The device for a device path (port_name.h): the device of n for "\\.\COMn", a
    // pinned port's absolute path itself (its bytes as decodeUtf8KeepingBytes kept them),
    // nothing for any other.
    std::optional<PortDevice> deviceForPath(std::u16string_view devicePath) const;

private:
    std::optional<PortDevice> deviceOf(int number) const;

    std::map<int, PortDevice> linked_;  // the links, by the number that each claims
    std::map<int, PortDevice> listed_;  // the devices, by the numbers they took at the start
};

}  // namespace pelorin
