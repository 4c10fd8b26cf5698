#pragma once

// The keyer's rules for text: what bytes a text becomes on the line. In host mode every byte
// below 0x20 is a command, and a keyer ignores lower-case letters.

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelorin {

class CodePage;

// The capital of a Windows-1252 letter: a to z give A to Z, the lower-case letters from 0xE0 to
// 0xFE (but the division sign 0xF7) the capitals 0x20 below them, and s, oe and z with caron
// and y with diaeresis (0x9A, 0x9C, 0x9E, 0xFF) theirs at 0x8A, 0x8C, 0x8E and 0x9F. Every
// other byte, sharp s (0xDF) among them, is its own capital.
std::uint8_t windows1252Capital(std::uint8_t byte);

// The bytes of a text as the keyer takes them. A text never puts a command byte on the line:
// a tab becomes a space, every other byte below 0x20 is dropped. And every letter is a capital.
std::vector<std::uint8_t> keyerTextBytes(std::vector<std::uint8_t> codePageBytes);

// The text in the code page, through keyerTextBytes: what a write of it puts on the line.
// Empty when the conversion fails.
std::vector<std::uint8_t> encodeForKeyer(CodePage& codePage, std::u16string_view text);

}  // namespace pelorin
