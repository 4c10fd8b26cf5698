// The keyer's rules for text: the bytes that a text becomes on the line.

#include "keyer/keyer_text.h"

#include "tests/fakes/fake_code_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Bytes = std::vector<std::uint8_t>;

TEST(EncodeForKeyer, IsTheCodePagesBytesThroughKeyerTextBytes) {
    // The stand-in code page: what a character becomes is the platform's business.
    testing::FakeCodePage codePage;
    EXPECT_THAT(encodeForKeyer(codePage, u"Q"), ElementsAre(0x51));
    EXPECT_THAT(encodeForKeyer(codePage, u"cq \u00E4\u4E2D\t"),
                ElementsAre('C', 'Q', ' ', 0xC4, '?', ' '));
    EXPECT_THAT(encodeForKeyer(codePage, u""), IsEmpty());
    codePage.convert = [](std::u16string_view) { return Bytes{'a', 0x09, 0x0D, 0x0A, 0x00, 'B'}; };
    EXPECT_THAT(encodeForKeyer(codePage, u"whatever"), ElementsAre('A', ' ', 'B'));
    codePage.convert = [](std::u16string_view) { return Bytes{}; };
    EXPECT_THAT(encodeForKeyer(codePage, u"Q"), IsEmpty());
}

// --- control bytes in texts, as a table --------------------------------------------------

TEST(KeyerTextBytes, TurnsATabIntoASpaceDropsEveryOtherByteBelow0x20AndCapitalisesTheRest) {
    for (unsigned value = 0; value <= 0xFF; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        SCOPED_TRACE(value);
        const Bytes result = keyerTextBytes({'<', byte, '>'});
        if (byte == 0x09) {
            EXPECT_THAT(result, ElementsAre('<', 0x20, '>'));
        } else if (byte < 0x20) {
            EXPECT_THAT(result, ElementsAre('<', '>'));
        } else {
            EXPECT_THAT(result, ElementsAre('<', windows1252Capital(byte), '>'));
        }
    }
}

TEST(KeyerTextBytes, LeavesTheKeyCharactersAlone) {
    const std::string keys = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/? >=[(";
    const Bytes bytes(keys.begin(), keys.end());
    EXPECT_THAT(keyerTextBytes(bytes), ElementsAreArray(bytes));
}

TEST(KeyerTextBytes, AreCapitals) {
    EXPECT_THAT(
        keyerTextBytes({'c', 'q', ' ', 'd', 'e', ' ', 'n', '0', 'c', 'a', 'l', 'l'}),
        ElementsAreArray(Bytes{'C', 'Q', ' ', 'D', 'E', ' ', 'N', '0', 'C', 'A', 'L', 'L'}));
}

// Every byte of Windows-1252 whose capital is another byte; every other byte is its own.
TEST(Windows1252Capitals, AreTheCodePagesUpperCaseLetters) {
    std::map<unsigned, unsigned> capitals;
    for (unsigned small = 'a'; small <= 'z'; ++small) capitals[small] = small - 0x20;
    for (unsigned small = 0xE0; small <= 0xFE; ++small) {
        if (small != 0xF7) capitals[small] = small - 0x20;  // not the division sign
    }
    capitals[0x9A] = 0x8A;  // s with caron
    capitals[0x9C] = 0x8C;  // oe
    capitals[0x9E] = 0x8E;  // z with caron
    capitals[0xFF] = 0x9F;  // y with diaeresis
    for (unsigned value = 0; value <= 0xFF; ++value) {
        const auto found = capitals.find(value);
        const unsigned expected = found == capitals.end() ? value : found->second;
        EXPECT_EQ(windows1252Capital(static_cast<std::uint8_t>(value)), expected) << value;
    }
    // Spot checks of the table above: sharp s, micro sign and the ordinals have no capital.
    for (const unsigned unchanged : {0xDFu, 0xB5u, 0xAAu, 0xBAu, 0xF7u, 0x83u}) {
        EXPECT_EQ(capitals.count(unchanged), 0u) << unchanged;
    }
}

}  // namespace
}  // namespace pelorin
