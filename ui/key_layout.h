#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin {

// Names one key: its place in the layout, its button's control identifier and its action.
using KeyId = int;

struct KeyDef {
    KeyId id;
    std::int32_t x;  // client-area pixels from the left edge
    std::int32_t y;  // client-area pixels from the top edge
    std::int32_t width;
    std::int32_t height;
    std::u16string_view label;  // shown when the button is created
};

inline constexpr std::int32_t ClientWidth = 810;
inline constexpr std::int32_t ClientHeight = 330;
inline constexpr KeyId SpeedDisplayKey = 48;

// The 51 keys in ascending KeyId order, which is also their creation and Tab order.
// Identifiers 22, 32, 33 and 42 are not assigned.
inline constexpr std::array<KeyDef, 51> KeyLayout{{
    // digit row
    {1, 80, 20, 50, 50, u"1"},
    {2, 140, 20, 50, 50, u"2"},
    {3, 200, 20, 50, 50, u"3"},
    {4, 260, 20, 50, 50, u"4"},
    {5, 320, 20, 50, 50, u"5"},
    {6, 380, 20, 50, 50, u"6"},
    {7, 440, 20, 50, 50, u"7"},
    {8, 500, 20, 50, 50, u"8"},
    {9, 560, 20, 50, 50, u"9"},
    {10, 620, 20, 50, 50, u"0"},
    {11, 680, 20, 50, 50, u"?"},
    // first letter row
    {12, 110, 80, 50, 50, u"Q"},
    {13, 170, 80, 50, 50, u"W"},
    {14, 230, 80, 50, 50, u"E"},
    {15, 290, 80, 50, 50, u"R"},
    {16, 350, 80, 50, 50, u"T"},
    {17, 410, 80, 50, 50, u"Z"},
    {18, 470, 80, 50, 50, u"U"},
    {19, 530, 80, 50, 50, u"I"},
    {20, 590, 80, 50, 50, u"O"},
    {21, 650, 80, 50, 50, u"P"},
    // second letter row
    {23, 140, 140, 50, 50, u"A"},
    {24, 200, 140, 50, 50, u"S"},
    {25, 260, 140, 50, 50, u"D"},
    {26, 320, 140, 50, 50, u"F"},
    {27, 380, 140, 50, 50, u"G"},
    {28, 440, 140, 50, 50, u"H"},
    {29, 500, 140, 50, 50, u"J"},
    {30, 560, 140, 50, 50, u"K"},
    {31, 620, 140, 50, 50, u"L"},
    // third letter row
    {34, 170, 200, 50, 50, u"Y"},
    {35, 230, 200, 50, 50, u"X"},
    {36, 290, 200, 50, 50, u"C"},
    {37, 350, 200, 50, 50, u"V"},
    {38, 410, 200, 50, 50, u"B"},
    {39, 470, 200, 50, 50, u"N"},
    {40, 530, 200, 50, 50, u"M"},
    {41, 590, 200, 50, 50, u"/"},
    // bottom row: "sk", the space bar, "bt"
    {43, 80, 260, 50, 50, u"sk"},
    {44, 140, 260, 530, 50, u" "},
    {45, 680, 260, 50, 50, u"bt"},
    // left column
    {46, 20, 20, 50, 50, u"RX"},
    {47, 20, 80, 50, 50, u"+2"},
    {48, 20, 140, 50, 50, u"12"},
    {49, 20, 200, 50, 50, u"-2"},
    {50, 20, 260, 50, 50, u"as"},
    // right column
    {51, 740, 20, 50, 50, u"M1"},
    {52, 740, 80, 50, 50, u"M2"},
    {53, 740, 140, 50, 50, u"M3"},
    {54, 740, 200, 50, 50, u"M4"},
    {55, 740, 260, 50, 50, u"kn"},
}};

// The identifier of the key that shows the label when it is created. Evaluated at compile
// time only: a label that no key shows stops the build.
consteval KeyId keyLabelled(std::u16string_view label) {
    for (const KeyDef& key : KeyLayout) {
        if (key.label == label) return key.id;
    }
    throw "no key of the layout shows this label";
}

namespace detail {
constexpr bool labelsAreDistinct() {
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        for (std::size_t j = i + 1; j < KeyLayout.size(); ++j) {
            if (KeyLayout[i].label == KeyLayout[j].label) return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::labelsAreDistinct(), "a label names one key");

// The layout entry of a key, or nothing for an identifier without a key.
constexpr std::optional<KeyDef> findKey(KeyId id) {
    for (const KeyDef& key : KeyLayout) {
        if (key.id == id) return key;
    }
    return std::nullopt;
}

}  // namespace pelorin
