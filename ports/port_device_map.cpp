/*
 * Port numbers are resolved from two maps: one of links, replaced on each relink, and one of
 * serial devices, filled once by the constructor. The constructor reads the links first, then
 * sorts the devices and hands out the numbers that no link claims. Lookups try the links before
 * the devices, and a device path that starts with a slash bypasses both maps. Nothing here touches
 * the file system, so a path that comes out may lead nowhere.
 */
#include "ports/port_device_map.h"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include "ports/port_name.h"
#include "text/utf8.h"

namespace pelorin {
namespace {

// The serial device families, in the order in which they take numbers.
constexpr std::array<std::string_view, 3> DeviceFamilies = {"ttyUSB", "ttyACM", "ttyS"};

struct SerialDevice {
    std::size_t family;
    unsigned long long number;
    std::string name;
    std::string target;

    // The number is compared as a number, so ttyS2 comes before ttyS10, and the family goes first,
    // so ttyUSB7 comes before ttyS0. The name settles ties such as ttyS1 and ttyS01.
    friend bool operator<(const SerialDevice& a, const SerialDevice& b) {
        return std::tie(a.family, a.number, a.name) < std::tie(b.family, b.number, b.name);
    }
};

// A family's name followed by at least one digit, and nothing else.
std::optional<SerialDevice> serialDevice(const DeviceEntry& entry) {
    const std::string& name = entry.name;
    for (std::size_t family = 0; family < DeviceFamilies.size(); ++family) {
        const std::string_view prefix = DeviceFamilies[family];
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (!std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        // Too many digits for the number only sorts the name after the others.
        unsigned long long number = 0;
        // Eighteen digits stay below 10^18, so the sum cannot overflow.
        for (const char digit : digits.substr(0, 18)) number = number * 10 + unsigned(digit - '0');
        return SerialDevice{family, number, name, entry.target};
    }
    return std::nullopt;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.ends_with('/')) return folder + name;
    return folder + "/" + name;
}

}  // namespace

PortDeviceMap::PortDeviceMap(std::span<const PortLink> links, const DeviceListing& devices) {
    // Must come before the numbering below, which skips the numbers found in linked_.
    relink(links);
    std::set<std::string> linkedDevices;
    for (const PortLink& link : links) {
        const std::u16string name(link.name.begin(), link.name.end());
        // An empty target is kept out, or one dangling link would match every device whose own
        // target is empty.
        if (portNumberOfName(name) && !link.target.empty()) linkedDevices.insert(link.target);
    }

    std::vector<SerialDevice> present;
    for (const DeviceEntry& entry : devices.entries) {
        if (std::optional<SerialDevice> device = serialDevice(entry)) present.push_back(*device);
    }
    std::sort(present.begin(), present.end());

    // With a link COM1 to some other device, ttyUSB0 gets 2 and ttyACM0 gets 3. If COM1 leads to
    // ttyUSB0 itself, that device is skipped and ttyACM0 gets 2.
    int number = FirstPortNumber;
    for (const SerialDevice& device : present) {
        if (linkedDevices.count(device.target) != 0) continue;
        while (number <= LastPortNumber && linked_.count(number) != 0) ++number;
        if (number > LastPortNumber) break;
        listed_[number++] = {joined(devices.folder, device.name), PortSource::DeviceFolder};
    }
}

void PortDeviceMap::relink(std::span<const PortLink> links) {
    linked_.clear();
    for (const PortLink& link : links) {
        const std::u16string name(link.name.begin(), link.name.end());
        if (const std::optional<int> number = portNumberOfName(name)) {
            linked_[*number] = {link.path, PortSource::Link};
        }
    }
}

std::optional<std::string> PortDeviceMap::deviceFor(int number) const {
    const std::optional<PortDevice> device = deviceOf(number);
    if (!device) return std::nullopt;
    return device->path;
}

std::optional<PortDevice> PortDeviceMap::deviceOf(int number) const {
    // The link goes first, as one made after start-up may claim a number that listed_ also holds.
    if (const auto link = linked_.find(number); link != linked_.end()) return link->second;
    if (const auto listed = listed_.find(number); listed != listed_.end()) return listed->second;
    return std::nullopt;
}

std::optional<PortDevice> PortDeviceMap::deviceForPath(std::u16string_view devicePath) const {
    if (const std::optional<int> number = portNumberOfDevicePath(devicePath)) {
        // A port name without a device ends here with nothing; it is not tried as a path.
        return deviceOf(*number);
    }
    if (devicePath.starts_with(u'/')) {
        return PortDevice{encodeUtf8KeepingBytes(devicePath), PortSource::PinnedPath};
    }
    return std::nullopt;
}

}  // namespace pelorin
