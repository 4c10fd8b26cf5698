/*
 * Looks up a byte's dots and dashes in a fixed table, by a linear search that gives nothing for a
 * byte without a row. The views returned point at string literals, so they stay valid for the
 * whole run.
 */
#include "keyer/morse_code.h"

#include <array>

namespace pelorin {
namespace {

struct Sign {
    char character;
    std::string_view code;
};

// The letters, the digits, the punctuation and the prosign characters each begin a row.
// clang-format off
constexpr std::array<Sign, 52> Signs{{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},
    {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},  {'4', "....-"},
    {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},  {'9', "----."},
    {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'\'', ".----."}, {'/', "-..-."},
    {')', "-.--.-"}, {':', "---..."}, {';', "-.-.-."}, {'+', ".-.-."},  {'-', "-....-"},
    {'"', ".-..-."}, {'@', ".--.-."},
    {'>', "...-.-"}, {'=', "-...-"},  {'[', ".-..."},  {'(', "-.--."},
}};
// clang-format on

}  // namespace

std::optional<std::string_view> morseCode(std::uint8_t byte) {
    for (const Sign& sign : Signs) {
        // The cast makes the comparison unsigned whether or not char is signed; the characters in
        // the table are all ASCII, so bytes from 0x80 up match nothing.
        if (static_cast<std::uint8_t>(sign.character) == byte) return sign.code;
    }
    return std::nullopt;
}

}  // namespace pelorin
