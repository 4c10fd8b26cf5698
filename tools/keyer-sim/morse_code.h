#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin::keyersim {

// What one text byte is keyed as: a label for the transcript and the sign's elements
// ('.' a dot, '-' a dash).
struct MorseSign {
    std::string_view label;
    std::string_view code;
    friend bool operator==(const MorseSign&, const MorseSign&) = default;
};

// International Morse for letters (either case), digits and the usual punctuation; the
// prosign characters of the keyboard are one sign each: ">" SK, "=" BT, "[" AS, "(" KN.
// Nothing for the space (a word gap, not a sign) and for a byte without a code.
std::optional<MorseSign> morseSign(std::uint8_t byte);

}  // namespace pelorin::keyersim
