#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/keyer-sim/simulated_keyer.h"

namespace pelorin::keyersim {

inline constexpr std::size_t MaximumBufferCapacity = 1'000'000;
inline constexpr long long LongestRebootMilliseconds = 60'000;
inline constexpr long long LongestLineDelayMilliseconds = 60'000;

struct Options {
    std::optional<int> com;  // COMn to make, 1 to 256
    bool native = false;     // make COMn for the native Linux build (the default for --com)
    bool wine = false;       // make COMn for the Windows build under Wine
    bool instant = false;    // take bytes as they are written, not at the line's pace
    Micros lineDelay{0};     // each byte arrives this much later, both ways (a remote keyer)
    // --buffer, --xoff, --xon, --lowercase, --silent, --reset-on-open
    KeyerBehaviour keyer;
    bool exitOnClose = false;
    bool raw = false;
    std::optional<std::string> pathFile;
    std::optional<std::string> wavFile;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<Options> options;  // nothing when the command line is wrong
    std::string error;
};

// Reads the arguments after the program name. Each option may be given once.
ParsedOptions parseOptions(std::span<const std::string_view> arguments);

extern const std::string_view UsageText;
// What follows the error of a wrong command line.
extern const std::string_view ShortUsageText;

}  // namespace pelorin::keyersim
