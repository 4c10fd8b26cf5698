#pragma once

// The bytes of host mode as the keyer receives them, for the tests that compare what the
// program writes to the line: the start and end of host mode, the start-up's settings, a
// speed, a character.

#include <cstdint>
#include <vector>

namespace pelorin::testing::host_bytes {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes HostOpen{0x00, 0x02};
inline const Bytes HostClose{0x00, 0x03};
inline const Bytes SetMode{0x0E, 0x12};
inline const Bytes SetPins{0x09, 0x0C};
// The whole start-up at the first start: host open, the mode, the pins, speed 12.
inline const Bytes Startup{0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, 0x0C};

inline Bytes speed(std::uint8_t wpm) { return {0x02, wpm}; }
inline Bytes byte(char c) { return {static_cast<std::uint8_t>(c)}; }

}  // namespace pelorin::testing::host_bytes
