#include "text/windows_1252.h"

#include <array>
#include <optional>

#include "text/surrogates.h"

namespace pelorin {
namespace {

constexpr std::uint8_t Unrepresentable = '?';

// The characters of the bytes 80 to 9F; the bytes 81, 8D, 8F, 90 and 9D stand for the C1
// controls of the same value.
constexpr std::array<char16_t, 32> High = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

std::optional<std::uint8_t> byteOf(char16_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<std::uint8_t>(character);
    }
    for (std::size_t i = 0; i < High.size(); ++i) {
        if (High[i] == character) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}
}  // namespace

std::vector<std::uint8_t> encodeWindows1252(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;  // a character beyond U+FFFF is one character, so one "?"
            bytes.push_back(Unrepresentable);
            continue;
        }
        bytes.push_back(byteOf(text[i]).value_or(Unrepresentable));
    }
    return bytes;
}

}  // namespace pelorin
