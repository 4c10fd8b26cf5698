#pragma once

// The Morse code of each text byte that a keyer keys, as the program knows it: what the
// keyer's keying takes, so that the pump can tell how far the keyer has come with its text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin {

// The elements of the byte's sign ('.' a dot, '-' a dash): International Morse for the
// capital letters, the digits and the usual punctuation, and the keyboard's prosign
// characters as their signs (">" SK, "=" BT, "[" AS, "(" KN). Nothing for the space, which is
// a word gap and no sign, for lower-case letters, which keyers ignore, and for every other
// byte, which a keyer skips.
std::optional<std::string_view> morseCode(std::uint8_t byte);

}  // namespace pelorin
