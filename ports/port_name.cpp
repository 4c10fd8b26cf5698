/*
 * Forms port names and device paths and reads them back; the path reader strips its prefix and
 * leaves the rest to the name reader, so both accept the same numbers.
 */
#include "ports/port_name.h"

#include "text/decimal.h"

namespace pelorin {
namespace {

constexpr std::u16string_view NamePrefix = u"COM";
constexpr std::u16string_view DevicePathPrefix = u"\\\\.\\";
constexpr std::size_t MaxPortNameInPath = 59;

}  // namespace

std::u16string portNameFor(int number) { return std::u16string(NamePrefix) + decimalUtf16(number); }

std::u16string devicePathFor(std::u16string_view portName) {
    std::u16string path{DevicePathPrefix};
    path += portName.substr(0, MaxPortNameInPath);
    return path;
}

std::optional<int> portNumberOfName(std::u16string_view portName) {
    if (!portName.starts_with(NamePrefix)) return std::nullopt;
    const std::u16string_view digits = portName.substr(NamePrefix.size());
    // Refusing a leading zero keeps one spelling for each port, and at most three digits keep the
    // sum below 1000, so it cannot overflow.
    if (digits.empty() || digits.size() > 3 || digits.front() == u'0') return std::nullopt;
    int number = 0;
    for (const char16_t digit : digits) {
        if (digit < u'0' || digit > u'9') return std::nullopt;
        number = number * 10 + (digit - u'0');
    }
    // Three digits still reach 999: "COM257" gets this far and is refused here.
    if (number < FirstPortNumber || number > LastPortNumber) return std::nullopt;
    return number;
}

std::optional<int> portNumberOfDevicePath(std::u16string_view devicePath) {
    if (!devicePath.starts_with(DevicePathPrefix)) return std::nullopt;
    return portNumberOfName(devicePath.substr(DevicePathPrefix.size()));
}

}  // namespace pelorin
