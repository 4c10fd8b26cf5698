// The published best-fit table of code page 1252, which the portable encoder
// (text/windows_1252.cpp) follows in the POSIX build (tests/unit/windows_1252_test.cpp checks
// it for every unit), against WideCharToMultiByte (code page 1252, flags 0, no default
// character given), Windows' own conversion, which the Win32 build uses, under Wine.
//
// Real Windows follows the published table; Wine may part from it only in the units named
// below, each with its reason, so that both builds send the same bytes everywhere else.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/windows_1252.h"
#include "text/windows_1252_best_fit.h"

namespace pelorin {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr UINT CodePage = 1252;

Bytes platformEncode(const std::u16string& text) {
    if (text.empty()) return {};
    const std::wstring wide(text.begin(), text.end());
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CodePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CodePage, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return {bytes.begin(), bytes.end()};
}

// The byte the published table gives a unit: its WCTABLE record, or the default byte.
std::uint8_t tableByte(char16_t unit) {
    for (const CodePageMapping& mapping : windows1252BestFitMappings()) {
        if (mapping.unit == unit) return mapping.byte;
    }
    return windows1252DefaultByte();
}

std::string hex(const Bytes& bytes) {
    std::ostringstream out;
    for (const std::uint8_t byte : bytes) {
        out << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
            << static_cast<unsigned>(byte) << ' ';
    }
    return out.str();
}

std::string unitName(char16_t unit) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
        << static_cast<unsigned>(unit);
    return out.str();
}

std::u16string unitText(std::uint32_t unit) { return {static_cast<char16_t>(unit)}; }

// The code units where Wine's conversion is known to give other bytes than the published
// table, and why. Wine 8.0 gives the table's byte for every unit.
const std::set<char16_t> WineDiffersFromTheTable = {};

TEST(Windows1252AgainstThePlatform, WineAgreesWithThePublishedTableExceptWhereNamed) {
    int differences = 0;
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const Bytes table = {tableByte(static_cast<char16_t>(unit))};
        const Bytes wine = platformEncode(unitText(unit));
        if (wine == table) continue;
        ++differences;
        EXPECT_TRUE(WineDiffersFromTheTable.contains(static_cast<char16_t>(unit)))
            << unitName(static_cast<char16_t>(unit)) << ": table " << hex(table) << "/ Wine "
            << hex(wine);
    }
    std::cout << "Wine's conversion (ANSI code page " << GetACP() << ") differs from the "
              << "published table of code page 1252 in " << differences << " of 65536 units\n";
}

// The encoder converts unit by unit; so does Windows for a single-byte code page, with no
// regard for the neighbours of a unit: a surrogate pair gives two default bytes.
TEST(Windows1252AgainstThePlatform, ATextConvertsAsItsUnitsOneByOne) {
    std::vector<std::u16string> texts = {u"\u0141\u00F3d\u017A \u014D", u"A\U0001F600B",
                                         u"\xD800"
                                         u"A\xDC00",
                                         u"\xDC00\xD800", u"e\u0301\u00E9"};
    std::mt19937 random(1252);
    std::uniform_int_distribution<std::uint32_t> anyUnit(0, 0xFFFF);
    std::uniform_int_distribution<std::uint32_t> surrogate(0xD800, 0xDFFF);
    std::uniform_int_distribution<std::size_t> length(2, 12);
    for (int i = 0; i < 20000; ++i) {
        std::u16string text(length(random), u'\0');
        for (char16_t& unit : text) {
            unit = static_cast<char16_t>(i % 2 == 0 ? anyUnit(random) : surrogate(random));
        }
        texts.push_back(std::move(text));
    }

    for (const std::u16string& text : texts) {
        Bytes unitByUnit;
        for (const char16_t unit : text) {
            const Bytes byte = platformEncode({unit});
            unitByUnit.insert(unitByUnit.end(), byte.begin(), byte.end());
        }
        ASSERT_EQ(platformEncode(text), unitByUnit) << hex(unitByUnit);
    }
}

TEST(Windows1252AgainstThePlatform, BothBuildsSendTheSameBytesForLettersOutsideTheCodePage) {
    const std::u16string text = u"\u0141\u00F3d\u017A \u014D \u03A9 \U0001F600";
    const Bytes expected = {0x4C, 0xF3, 0x64, 0x7A, 0x20, 0x6F, 0x20, 0x4F, 0x20, 0x3F, 0x3F};
    EXPECT_EQ(hex(encodeWindows1252(text)), hex(expected));
    EXPECT_EQ(hex(platformEncode(text)), hex(expected));
}

}  // namespace
}  // namespace pelorin
