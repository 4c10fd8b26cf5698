#pragma once

// The names of the ports that the program tries, and the device paths formed from them: "COM"
// and a number from 1 to 256, and "\\.\" before the name, as Windows opens a COM port. The
// probe forms them, a pinned port and the device map read them back.

#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

inline constexpr int FirstPortNumber = 1;
inline constexpr int LastPortNumber = 256;

// "COM" followed by the number in decimal, without leading zeros.
std::u16string portNameFor(int number);

// "\\.\" followed by at most the first 59 characters of the name (so at most 63 in all).
std::u16string devicePathFor(std::u16string_view portName);

// The number n of a port name "COMn" (1 to 256, decimal, no leading zeros), or nothing.
std::optional<int> portNumberOfName(std::u16string_view portName);

// The number n of a device path as devicePathFor forms it ("\\.\COMn"), or nothing.
std::optional<int> portNumberOfDevicePath(std::u16string_view devicePath);

}  // namespace pelorin
