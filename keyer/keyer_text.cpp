/*
 * Turns text into the bytes a keyer can key: encoded in the code page, cleared of command bytes,
 * then raised to capitals.
 */
#include "keyer/keyer_text.h"

#include <algorithm>

#include "text/code_page.h"

namespace pelorin {

std::uint8_t windows1252Capital(std::uint8_t byte) {
    constexpr std::uint8_t CaseDistance = 0x20;
    constexpr std::uint8_t DivisionSign = 0xF7;
    constexpr std::uint8_t SmallThorn = 0xFE;
    // 0xF7 would become the multiplication sign 0xD7, and 0xFF less 0x20 would be sharp s (0xDF),
    // so the range stops at 0xFE and 0xFF has its own case below.
    if ((byte >= 'a' && byte <= 'z') ||
        (byte >= 0xE0 && byte <= SmallThorn && byte != DivisionSign)) {
        return static_cast<std::uint8_t>(byte - CaseDistance);
    }
    switch (byte) {
    case 0x9A: return 0x8A;  // s with caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z with caron
    case 0xFF: return 0x9F;  // y with diaeresis
    default: return byte;
    }
}

std::vector<std::uint8_t> keyerTextBytes(std::vector<std::uint8_t> codePageBytes) {
    constexpr std::uint8_t Tab = 0x09;
    constexpr std::uint8_t Space = 0x20;
    // This has to come before the erase, which would drop a tab as a byte below 0x20 and join the
    // words around it.
    std::replace(codePageBytes.begin(), codePageBytes.end(), Tab, Space);
    std::erase_if(codePageBytes, [](std::uint8_t byte) { return byte < Space; });
    std::transform(codePageBytes.begin(), codePageBytes.end(), codePageBytes.begin(),
                   windows1252Capital);
    return codePageBytes;
}

std::vector<std::uint8_t> encodeForKeyer(CodePage& codePage, std::u16string_view text) {
    return keyerTextBytes(codePage.encode(text));
}

}  // namespace pelorin
