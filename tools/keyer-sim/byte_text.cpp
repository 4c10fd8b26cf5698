/*
 * Formats bytes as two upper-case hex digits; byteInWords adds the character to what hexByte
 * gives.
 */
#include "tools/keyer-sim/byte_text.h"

#include <cstdio>

namespace pelorin::keyersim {

std::string hexByte(std::uint8_t byte) {
    // Two digits and the terminating zero.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string byteInWords(std::uint8_t byte) {
    std::string text = hexByte(byte);
    if (byte >= 0x20 && byte < 0x7F) text += std::string(" \"") + static_cast<char>(byte) + "\"";
    return text;
}

}  // namespace pelorin::keyersim
