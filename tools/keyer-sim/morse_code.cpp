#include "tools/keyer-sim/morse_code.h"

#include <array>

namespace pelorin::keyersim {
namespace {

struct Entry {
    char character;
    std::string_view label;
    std::string_view code;
};

// Labels name the character as it is written, except for the prosigns, which are
// written as their two letters run together.
// The letters, the digits and the signs each begin a row.
// clang-format off
constexpr std::array<Entry, 52> Table{{
    {'A', "A", ".-"},      {'B', "B", "-..."},    {'C', "C", "-.-."},    {'D', "D", "-.."},
    {'E', "E", "."},       {'F', "F", "..-."},    {'G', "G", "--."},     {'H', "H", "...."},
    {'I', "I", ".."},      {'J', "J", ".---"},    {'K', "K", "-.-"},     {'L', "L", ".-.."},
    {'M', "M", "--"},      {'N', "N", "-."},      {'O', "O", "---"},     {'P', "P", ".--."},
    {'Q', "Q", "--.-"},    {'R', "R", ".-."},     {'S', "S", "..."},     {'T', "T", "-"},
    {'U', "U", "..-"},     {'V', "V", "...-"},    {'W', "W", ".--"},     {'X', "X", "-..-"},
    {'Y', "Y", "-.--"},    {'Z', "Z", "--.."},
    {'0', "0", "-----"},   {'1', "1", ".----"},   {'2', "2", "..---"},   {'3', "3", "...--"},
    {'4', "4", "....-"},   {'5', "5", "....."},   {'6', "6", "-...."},   {'7', "7", "--..."},
    {'8', "8", "---.."},   {'9', "9", "----."},
    {'.', ".", ".-.-.-"},  {',', ",", "--..--"},  {'?', "?", "..--.."},  {'\'', "'", ".----."},
    {'/', "/", "-..-."},   {')', ")", "-.--.-"},  {':', ":", "---..."},  {';', ";", "-.-.-."},
    {'+', "+", ".-.-."},   {'-', "-", "-....-"},  {'"', "\"", ".-..-."}, {'@', "@", ".--.-."},
    {'>', "SK", "...-.-"}, {'=', "BT", "-...-"},  {'[', "AS", ".-..."},  {'(', "KN", "-.--."},
}};
// clang-format on

}  // namespace

std::optional<MorseSign> morseSign(std::uint8_t byte) {
    char character = static_cast<char>(byte);
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
    for (const Entry& entry : Table) {
        if (entry.character == character) return MorseSign{entry.label, entry.code};
    }
    return std::nullopt;
}

}  // namespace pelorin::keyersim
