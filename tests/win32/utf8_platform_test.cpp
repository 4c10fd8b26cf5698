// The portable UTF-8 conversion (settings/utf8.cpp), which both builds use, compared with
// MultiByteToWideChar and WideCharToMultiByte (CP_UTF8, flags 0), Windows' own conversion,
// under Wine.
//
// They agree on every well-formed text, on every UTF-16 text, and on the lines of the memory
// texts table. On ill-formed UTF-8 the number of U+FFFD is the decoder's choice;
// Wine 8 differs from the portable decoder (maximal subparts) in two ways, which the tests
// name and allow, and in no other:
// - CutAtTheEnd: a lead byte whose sequence would run past the end of the input takes every
//   remaining byte into one U+FFFD, even bytes that cannot continue it: E2 41 gives U+FFFD
//   alone, the "A" is lost. In a line of a Windows-1252 file ("B\xE4r" for "Bär") this loses
//   the letter after the umlaut, which is one reason the Win32 build does not use the
//   platform conversion.
// - BadSecondByte: a lead E0, ED, F0 or F4 with a second byte in 80-BF but outside the
//   lead's range (an overlong form, a surrogate, above U+10FFFF) gives one U+FFFD for both
//   bytes instead of one each.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "settings/memory_texts.h"
#include "tests/fakes/fake_settings_file.h"
#include "tests/unit/memory_texts_cases.h"
#include "text/utf8.h"

namespace pelorin {
namespace {

std::u16string platformDecode(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), length);
    return std::u16string(text.begin(), text.end());
}

std::string platformEncode(const std::u16string& text) {
    if (text.empty()) return {};
    const std::wstring wide(text.begin(), text.end());
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::string hex(const std::string& bytes) {
    std::ostringstream out;
    for (const char byte : bytes) {
        out << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
            << static_cast<unsigned>(static_cast<unsigned char>(byte)) << ' ';
    }
    return out.str();
}

std::string hex(const std::u16string& text) {
    std::ostringstream out;
    for (const char16_t unit : text) {
        out << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
            << static_cast<unsigned>(unit) << ' ';
    }
    return out.str();
}

unsigned byteAt(const std::string& bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

std::size_t followingBytes(unsigned lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// Where Wine may differ (see the top of the file); "" when it must agree.
std::string allowedDifference(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t following = followingBytes(byteAt(bytes, i));
        if (following > 0 && i + following >= bytes.size()) return "CutAtTheEnd";
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const unsigned lead = byteAt(bytes, i);
        const unsigned second = byteAt(bytes, i + 1);
        if ((lead == 0xE0 && second >= 0x80 && second <= 0x9F) ||
            (lead == 0xED && second >= 0xA0 && second <= 0xBF) ||
            (lead == 0xF0 && second >= 0x80 && second <= 0x8F) ||
            (lead == 0xF4 && second >= 0x90 && second <= 0xBF)) {
            return "BadSecondByte";
        }
    }
    return "";
}

std::string encodeScalar(std::uint32_t codePoint) {
    std::u16string units;
    if (codePoint < 0x10000) {
        units.push_back(static_cast<char16_t>(codePoint));
    } else {
        units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    }
    return platformEncode(units);
}

TEST(Utf8AgainstThePlatform, EveryScalarValueDecodesAndEncodesTheSame) {
    for (std::uint32_t codePoint = 1; codePoint <= 0x10FFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        const std::string bytes = encodeScalar(codePoint);
        const std::u16string text = platformDecode(bytes);
        ASSERT_EQ(encodeUtf8(text), bytes) << std::hex << codePoint;
        ASSERT_EQ(decodeUtf8(bytes), text) << std::hex << codePoint;
        ASSERT_EQ(decodeUtf8("A" + bytes + "\xC3\xA4"), platformDecode("A" + bytes + "\xC3\xA4"));
    }
}

TEST(Utf8AgainstThePlatform, EveryCodeUnitAndEverySurrogatePairEncodesTheSame) {
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const std::u16string text = {u'a', static_cast<char16_t>(unit), u'b'};
        ASSERT_EQ(encodeUtf8(text), platformEncode(text)) << std::hex << unit;
    }
    for (std::uint32_t high = 0xD800; high <= 0xDBFF; ++high) {
        for (std::uint32_t low = 0xDC00; low <= 0xDFFF; low += 7) {
            const std::u16string pair = {static_cast<char16_t>(high), static_cast<char16_t>(low)};
            const std::u16string reversed = {pair[1], pair[0]};
            ASSERT_EQ(encodeUtf8(pair), platformEncode(pair)) << std::hex << high << " " << low;
            ASSERT_EQ(encodeUtf8(reversed), platformEncode(reversed));
        }
    }
}

TEST(Utf8AgainstThePlatform, TheLinesOfTheMemoryTextsTableDecodeTheSameExceptInTheNamedWays) {
    for (const testing::MemoryTextsCase& c : testing::memoryTextsCases()) {
        if (!c.file) continue;
        testing::FakeSettingsFile file;
        file.content = c.file;
        ASSERT_TRUE(file.openForReading());
        ReadBuffer buffer(file);
        for (int line = 1; line <= 4; ++line) {
            const std::string bytes = readLineBytes(buffer);
            const std::u16string portable = decodeUtf8(bytes);
            const std::u16string platform = platformDecode(bytes);
            if (portable == platform) continue;
            const std::string kind = allowedDifference(bytes);
            EXPECT_NE(kind, "") << c.name << " line " << line << ": " << hex(bytes);
            std::cout << c.name << " line " << line << " (" << kind << "): " << hex(bytes)
                      << "-> portable " << hex(portable) << "/ platform " << hex(platform) << "\n";
        }
    }
}

// Every string of up to four bytes from a set that holds a byte of every class (ASCII, line
// ends, continuation bytes at the range edges, every kind of lead byte, bytes that are never
// a lead byte), and random longer strings of all bytes.
TEST(Utf8AgainstThePlatform, IllFormedBytesDecodeTheSameExceptInTheTwoNamedWays) {
    const std::vector<char> alphabet = {
        '\x00', '\x0A', '\x0D', '\x41', '\x7F', '\x80', '\x8F', '\x90', '\x9F', '\xA0',
        '\xBF', '\xC0', '\xC1', '\xC2', '\xDF', '\xE0', '\xE1', '\xEC', '\xED', '\xEE',
        '\xEF', '\xF0', '\xF1', '\xF3', '\xF4', '\xF5', '\xF7', '\xF8', '\xFF'};
    std::vector<std::string> inputs;
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& prefix : shorter) {
            for (const char byte : alphabet) longer.push_back(prefix + byte);
        }
        inputs.insert(inputs.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    std::mt19937 random(4);
    std::uniform_int_distribution<int> byteValue(0, 255);
    std::uniform_int_distribution<std::size_t> lengthValue(5, 24);
    for (int i = 0; i < 200000; ++i) {
        std::string bytes(lengthValue(random), '\0');
        for (char& byte : bytes) byte = static_cast<char>(byteValue(random));
        inputs.push_back(std::move(bytes));
    }

    std::map<std::string, int> allowed;
    std::map<std::string, std::string> example;
    int unexplained = 0;
    for (const std::string& bytes : inputs) {
        const std::u16string portable = decodeUtf8(bytes);
        const std::u16string platform = platformDecode(bytes);
        if (portable == platform) continue;
        const std::string kind = allowedDifference(bytes);
        if (kind.empty()) {
            if (++unexplained <= 20) {
                ADD_FAILURE() << hex(bytes) << "-> portable " << hex(portable) << "/ platform "
                              << hex(platform);
            }
            continue;
        }
        if (++allowed[kind] == 1) {
            example[kind] =
                hex(bytes) + "-> portable " + hex(portable) + "/ platform " + hex(platform);
        }
    }
    EXPECT_EQ(unexplained, 0);
    std::cout << inputs.size() << " byte strings compared; they differ in\n";
    for (const auto& [kind, count] : allowed) {
        std::cout << "  " << kind << ": " << count << ", e.g. " << example[kind] << "\n";
    }
}

}  // namespace
}  // namespace pelorin
