/*
 * Checks the simulator's morseSign, which gives a byte its label and its dots and dashes, or
 * nothing. Sample characters are compared with fixed codes first; then loops over the byte values
 * check what must hold for the whole table. The last test sets it against pelorin::morseCode, the
 * program's own table, so a code changed in one table has to be changed in the other as well.
 */
#include "tools/keyer-sim/morse_code.h"

#include "keyer/morse_code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pelorin::keyersim {
namespace {

TEST(MorseCode, LettersAndDigitsHaveTheirInternationalCodes) {
    EXPECT_EQ(morseSign('A'), (MorseSign{"A", ".-"}));
    EXPECT_EQ(morseSign('P'), (MorseSign{"P", ".--."}));
    EXPECT_EQ(morseSign('Q'), (MorseSign{"Q", "--.-"}));
    EXPECT_EQ(morseSign('Z'), (MorseSign{"Z", "--.."}));
    EXPECT_EQ(morseSign('0'), (MorseSign{"0", "-----"}));
    EXPECT_EQ(morseSign('5'), (MorseSign{"5", "....."}));
    EXPECT_EQ(morseSign('9'), (MorseSign{"9", "----."}));
}

// The whole sign is compared, label included: 'a' gives the label "A", not "a".
TEST(MorseCode, LowerCaseLettersAreKeyedAsCapitals) {
    for (char c = 'a'; c <= 'z'; ++c) {
        EXPECT_EQ(morseSign(static_cast<std::uint8_t>(c)),
                  morseSign(static_cast<std::uint8_t>(c - 'a' + 'A')));
    }
}

TEST(MorseCode, TheKeyboardsCharactersAllHaveACode) {
    const std::string keyboard = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/?>=[(";
    for (char c : keyboard) EXPECT_TRUE(morseSign(static_cast<std::uint8_t>(c))) << c;
    EXPECT_EQ(morseSign('/')->code, "-..-.");
    EXPECT_EQ(morseSign('?')->code, "..--..");
}

TEST(MorseCode, TheProsignCharactersAreOneSignEach) {
    EXPECT_EQ(morseSign('>'), (MorseSign{"SK", "...-.-"}));
    EXPECT_EQ(morseSign('='), (MorseSign{"BT", "-...-"}));
    EXPECT_EQ(morseSign('['), (MorseSign{"AS", ".-..."}));
    EXPECT_EQ(morseSign('('), (MorseSign{"KN", "-.--."}));
}

TEST(MorseCode, UsualPunctuation) {
    EXPECT_EQ(morseSign('.')->code, ".-.-.-");
    EXPECT_EQ(morseSign(',')->code, "--..--");
    EXPECT_EQ(morseSign(':')->code, "---...");
    EXPECT_EQ(morseSign('-')->code, "-....-");
    EXPECT_EQ(morseSign('+')->code, ".-.-.");
    EXPECT_EQ(morseSign('@')->code, ".--.-.");
}

TEST(MorseCode, NoCodeForTheSpaceControlBytesAndTheRest) {
    for (int byte : {0x00, 0x0A, 0x20, 0x23, 0x7F, 0xC4, 0xFF}) {
        EXPECT_FALSE(morseSign(static_cast<std::uint8_t>(byte))) << byte;
    }
}

TEST(MorseCode, NoTwoCharactersOfDifferentLabelsShareAName) {
    std::set<std::string> labels;
    int withCode = 0;
    // The counter is an int: a std::uint8_t would wrap from 0xFF to 0 and the loop would not end.
    for (int byte = 0; byte <= 0xFF; ++byte) {
        // Lower case gives the signs of the capitals, whose labels are in the set already, so
        // insert would fail.
        if (byte >= 'a' && byte <= 'z') continue;
        if (const auto sign = morseSign(static_cast<std::uint8_t>(byte))) {
            ++withCode;
            for (char element : sign->code) EXPECT_TRUE(element == '.' || element == '-');
            EXPECT_TRUE(labels.insert(std::string(sign->label)).second) << sign->label;
        }
    }
    // 26 letters, 10 digits and 16 others, 12 of which are named in the tests above; a character
    // added to the table changes this count.
    EXPECT_EQ(withCode, 52);
}

// The program times what it has sent by its own table: a keyer that keys a character the
// program thinks it skips, or with other elements, would fall behind or run ahead of it.
TEST(MorseCode, IsTheProgramsOwnForEveryByteButLowerCaseWhichAKeyerIgnores) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const auto sign = morseSign(static_cast<std::uint8_t>(byte));
        const std::optional<std::string_view> programs =
            pelorin::morseCode(static_cast<std::uint8_t>(byte));
        if (byte >= 'a' && byte <= 'z') {
            EXPECT_FALSE(programs) << byte;
            continue;
        }
        // Two empty optionals are equal, so a byte without a code here must have none in the
        // program either.
        EXPECT_EQ(programs, sign ? std::optional<std::string_view>(sign->code) : std::nullopt)
            << byte;
    }
}

}  // namespace
}  // namespace pelorin::keyersim
