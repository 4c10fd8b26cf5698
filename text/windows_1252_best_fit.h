#pragma once

#include <cstdint>
#include <span>

namespace pelorin {

struct CodePageMapping {
    char16_t unit;
    std::uint8_t byte;
};

// What Windows' conversion to code page 1252 (WideCharToMultiByte, flags 0) writes for each
// UTF-16 code unit that it does not replace with the default byte: the characters of the code
// page and the best-fit ones (U+03A9 omega as "O"), sorted by unit. Generated from the
// published table: windows_1252_best_fit.cpp.
std::span<const CodePageMapping> windows1252BestFitMappings();

// The byte of every other code unit, "?".
std::uint8_t windows1252DefaultByte();

}  // namespace pelorin
