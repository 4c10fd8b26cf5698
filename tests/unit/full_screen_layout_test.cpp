#include "ui/full_screen_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/keys_apart.h"

namespace pelorin {
namespace {

struct Rect {
    std::int32_t x, y, width, height;
};

struct FullScreenCase {
    std::string name;
    std::int32_t screenWidth, screenHeight;
    std::int32_t stripHeight;
    std::map<KeyId, Rect> keys;   // some of the corner keys "RX", "M1" and "kn", the space bar, "Q"
    std::int32_t fontHeightAt96;  // Win32's, from -27
    std::int32_t fontSize;        // FLTK's, from 27
};

// clang-format off
const FullScreenCase FullScreenCases[] = {
    // The 7-inch panel: 49 px across, 65 down.
    {"Panel_800x480", 800, 480, 49,
     {{46, {20, 75, 49, 65}}, {51, {731, 75, 49, 65}}, {55, {731, 389, 49, 65}},
      {44, {138, 389, 524, 65}}, {12, {109, 153, 49, 66}}},
     -27, 27},
    {"FullHd_1920x1080", 1920, 1080, 119,
     {{46, {47, 177, 119, 146}}, {55, {1754, 876, 119, 146}}, {44, {332, 876, 1256, 146}},
      {12, {261, 352, 118, 146}}},
     -64, 64},
    {"Panel_1024x600", 1024, 600, 63,
     {{46, {25, 96, 63, 81}}, {55, {936, 486, 63, 81}}}, -34, 34},
    {"Laptop_1366x768", 1366, 768, 84, {}, -46, 46},
    // Taller than wide: the keys stretch down; the font follows the width.
    {"Portrait_480x800", 480, 800, 30,
     {{46, {12, 77, 29, 116}}, {44, {83, 637, 314, 116}}}, -16, 16},
    // Wider than the layout: the height limits the strip and the font.
    {"Wide_2560x600", 2560, 600, 79, {}, -43, 43},
    {"Large_3840x2160", 3840, 2160, 237, {}, -128, 128},
    // The layout's own size with a strip: nothing scaled.
    {"TheLayoutsOwnSize_810x380", 810, 380, 50,
     {{46, {20, 70, 50, 50}}, {55, {740, 310, 50, 50}}, {44, {140, 310, 530, 50}}}, -27, 27},
    {"Tiny_200x120", 200, 120, 12, {}, -7, 7},
};
// clang-format on

class FullScreen : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreen, PlacesTheKeysBelowTheStripEachAxisByItsOwnScale) {
    const FullScreenCase& c = GetParam();
    const FullScreenLayout layout = fullScreenLayout(c.screenWidth, c.screenHeight);

    EXPECT_EQ(layout.stripHeight, c.stripHeight);
    for (const auto& [id, expected] : c.keys) {
        const KeyDef key = fullScreenKey(*findKey(id), layout);
        EXPECT_TRUE(key.x == expected.x && key.y == expected.y && key.width == expected.width &&
                    key.height == expected.height)
            << "key " << id << ": " << key.width << "x" << key.height << "+" << key.x << "+"
            << key.y;
        EXPECT_EQ(key.label, findKey(id)->label);
    }
    EXPECT_EQ(fullScreenKeyFontHeight(96, layout), c.fontHeightAt96);
    EXPECT_EQ(scaledKeyFontSize(layout.font), c.fontSize);
}

TEST_P(FullScreen, TheKeysFillTheScreenBelowTheStripApartAndLargeEnoughForTheirLabels) {
    const FullScreenCase& c = GetParam();
    const FullScreenLayout layout = fullScreenLayout(c.screenWidth, c.screenHeight);
    const ScreenArea below{0, layout.stripHeight, c.screenWidth,
                           c.screenHeight - layout.stripHeight};

    std::vector<KeyDef> keys;
    for (const KeyDef& unplaced : KeyLayout) keys.push_back(fullScreenKey(unplaced, layout));
    testing::expectKeysApartInside(keys, below);

    // Filled: the margins are the layout's 20 pixels at each axis's scale, on all four sides.
    std::int32_t left = c.screenWidth, right = 0, top = c.screenHeight, bottom = 0;
    for (const KeyDef& key : keys) {
        left = std::min(left, key.x);
        right = std::max(right, key.x + key.width);
        top = std::min(top, key.y);
        bottom = std::max(bottom, key.y + key.height);
    }
    EXPECT_EQ(left, layout.across.apply(20));
    EXPECT_EQ(c.screenWidth - right, c.screenWidth - layout.across.apply(790));
    EXPECT_EQ(top - layout.stripHeight, layout.down.apply(20));
    EXPECT_EQ(bottom - layout.stripHeight, layout.down.apply(310));

    // A label fits its key where it fits at 810 x 330: every key is at least its own size
    // at the font's scale (less a pixel of rounding).
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].id);
        EXPECT_GE(keys[i].width, layout.font.apply(KeyLayout[i].width) - 1);
        EXPECT_GE(keys[i].height, layout.font.apply(KeyLayout[i].height) - 1);
    }
    // The strip holds a line of the key font.
    EXPECT_GE(layout.stripHeight, scaledKeyFontSize(layout.font));
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreen, ::testing::ValuesIn(FullScreenCases),
                         [](const auto& info) { return info.param.name; });

TEST(FullScreenLayout, OnThe7InchPanelEveryKeyIsAtLeast60PixelsHigh) {
    const FullScreenLayout panel = fullScreenLayout(800, 480);
    for (const KeyDef& key : KeyLayout) EXPECT_GE(fullScreenKey(key, panel).height, 60) << key.id;
}

TEST(FullScreenLayout, FollowsTheResolutionInTheWin32FontOnly) {
    const FullScreenLayout panel = fullScreenLayout(800, 480);
    EXPECT_EQ(fullScreenKeyFontHeight(120, panel), -33);
    EXPECT_EQ(fullScreenKeyFontHeight(144, fullScreenLayout(1620, 760)), -80);
}

TEST(FullScreenLayout, AScreenWithoutSizeStillGivesALayout) {
    EXPECT_EQ(fullScreenLayout(0, 0), fullScreenLayout(1, 1));
    EXPECT_GE(fullScreenLayout(0, 0).stripHeight, 1);
    EXPECT_GE(fullScreenLayout(0, 0).down.numerator, 1);
}

TEST(StripParts, TheLampLeftTheCloseMarkASquareAtTheRightEndAndTheTextBetween) {
    const StripParts panel = stripParts(fullScreenLayout(800, 480));
    EXPECT_EQ(panel.closeMark, (ScreenArea{751, 0, 49, 49}));
    EXPECT_EQ(panel.lamp, (ScreenArea{12, 12, 24, 24}));
    EXPECT_EQ(panel.text, (ScreenArea{48, 0, 703, 49}));
    // However narrow the screen, the parts stay on it.
    const StripParts narrow = stripParts(fullScreenLayout(10, 480));
    EXPECT_GE(narrow.text.width, 0);
    EXPECT_LE(narrow.closeMark.x + narrow.closeMark.width, 10);
}

}  // namespace
}  // namespace pelorin
