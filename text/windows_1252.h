#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelorin {

// UTF-16 text as Windows-1252 bytes: the single-byte character set that stands in for the
// ANSI code page where the platform has none, so that a text gives the same bytes on every
// platform. Each code unit becomes the byte that Windows' own conversion gives it
// (WideCharToMultiByte, flags 0): the characters of the code page keep their bytes (the euro
// sign is 80; U+0081, U+008D, U+008F, U+0090 and U+009D give the five bytes that the code
// page leaves to them), the published best-fit mappings apply (U+0141, L with stroke, gives
// "L"; U+03A9, omega, "O"), and every other unit, each half of a surrogate pair included,
// becomes "?" (3F).
std::vector<std::uint8_t> encodeWindows1252(std::u16string_view text);

}  // namespace pelorin
