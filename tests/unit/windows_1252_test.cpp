#include "text/windows_1252.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "text/windows_1252_best_fit.h"

namespace pelorin {
namespace {

using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

struct EncodingCase {
    const char* label;
    std::u16string text;
    Bytes bytes;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.label; }

class Windows1252 : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Windows1252, EncodesEachCharacterAsOneByte) {
    EXPECT_THAT(encodeWindows1252(GetParam().text), ElementsAreArray(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Windows1252,
    ::testing::Values(
        EncodingCase{"Empty", u"", {}},
        EncodingCase{"AsciiKeepsItsCodes",
                     u"CQ DE N0CALL /?=\t\n\x01",
                     {'C', 'Q', ' ', 'D', 'E', ' ', 'N', '0', 'C', 'A', 'L', 'L', ' ', '/', '?',
                      '=', 0x09, 0x0A, 0x01}},
        EncodingCase{"Latin1Letters",
                     u"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF\u00A0\u00FF",
                     {0xC4, 0xD6, 0xDC, 0xE4, 0xF6, 0xFC, 0xDF, 0xA0, 0xFF}},
        EncodingCase{
            "TheCharactersOf80To9F",
            u"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039"
            u"\u0152\u017D\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122"
            u"\u0161\u203A\u0153\u017E\u0178",
            {0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8E, 0x91,
             0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F}},
        EncodingCase{"TheFiveUnassignedBytesKeepTheirControls",
                     u"\u0081\u008D\u008F\u0090\u009D",
                     {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
        // The bytes 80-9F are taken by other characters: these controls have none.
        EncodingCase{"OtherC1ControlsAreLacking", u"\u0080\u0085\u009F", {'?', '?', '?'}},
        // Windows' best-fit mappings: a letter the code page lacks becomes a near one.
        EncodingCase{"BestFitLetters",
                     u"\u03A9\u0141\u0142\u017A\u014D\u0100\u0110\u0131\u03B2",
                     {'O', 'L', 'l', 'z', 'o', 'A', 0xD0, 'i', 0xDF}},
        EncodingCase{"BestFitSymbols",
                     u"\u2010\u2212\u221E\u2264\u2002\u3000\uFF21\uFF5E",
                     {'-', '-', '8', '=', ' ', ' ', 'A', '~'}},
        EncodingCase{"PolishCityAndMacron",
                     u"\u0141\u00F3d\u017A \u014D",
                     {0x4C, 0xF3, 0x64, 0x7A, 0x20, 0x6F}},
        // Neighbours of mapped units that the table leaves out.
        EncodingCase{"LackingCharactersBecomeQuestionMarks",
                     u"A\u4E2DB\u0132\u0138\u03A8\u2015\uFFFD\uFF5F",
                     {'A', '?', 'B', '?', '?', '?', '?', '?', '?'}},
        // Each code unit on its own, as Windows converts.
        EncodingCase{"ASurrogatePairIsTwoUnits", u"A\U0001F600B", {'A', '?', '?', 'B'}},
        EncodingCase{"LoneSurrogatesAreLacking",
                     u"\xD800"
                     u"A\xDC00",
                     {'?', 'A', '?'}}),
    [](const auto& info) { return std::string(info.param.label); });

// The byte that the published table (the generated best-fit records) gives a unit, found
// record by record rather than by the encoder's search: the unit's record, or the default.
std::uint8_t tableByte(char16_t unit) {
    for (const CodePageMapping& mapping : windows1252BestFitMappings()) {
        if (mapping.unit == unit) return mapping.byte;
    }
    return windows1252DefaultByte();
}

TEST(Windows1252, TheEncoderGivesThePublishedByteOfEveryCodeUnit) {
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const std::u16string text = {static_cast<char16_t>(unit)};
        ASSERT_EQ(encodeWindows1252(text), Bytes{tableByte(text[0])}) << "U+" << std::hex << unit;
    }
}

}  // namespace
}  // namespace pelorin
