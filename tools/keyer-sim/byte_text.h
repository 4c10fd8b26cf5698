#pragma once

#include <cstdint>
#include <string>

namespace pelorin::keyersim {

// How the transcript writes a byte: "0A" in hex, and "41 \"A\"" with the character beside a
// printable one.
std::string hexByte(std::uint8_t byte);
std::string byteInWords(std::uint8_t byte);

}  // namespace pelorin::keyersim
