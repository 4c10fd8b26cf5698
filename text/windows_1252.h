#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelorin {

// UTF-16 text as Windows-1252 bytes: the single-byte character set that stands in for the
// ANSI code page where the platform has none, so that a text gives the same bytes on every
// platform. ASCII and the Latin-1 letters keep their codes, the 27 characters of 80-9F get
// theirs (the euro sign is 80), and U+0081, U+008D, U+008F, U+0090 and U+009D give the five
// bytes that the code page leaves to them. Every other character, a lone surrogate and a
// surrogate pair each become one "?" (3F).
std::vector<std::uint8_t> encodeWindows1252(std::u16string_view text);

}  // namespace pelorin
