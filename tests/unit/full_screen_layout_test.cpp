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
    ClientSize keyboard;
    ScreenPoint origin;
    std::map<KeyId, Rect> keys;   // the corner keys "RX" and "kn", the space bar, "Q"
    std::int32_t fontHeightAt96;  // Win32's, from -27
    std::int32_t fontSize;        // FLTK's, from 27
};

// clang-format off
const FullScreenCase FullScreenCases[] = {
    // The 7-inch panel: the width limits the scale, the keyboard is centred down.
    {"Panel_800x480", 800, 480, {800, 326}, {0, 77},
     {{46, {20, 97, 49, 49}}, {55, {731, 334, 49, 49}}, {44, {138, 334, 524, 49}},
      {12, {109, 156, 49, 49}}},
     -27, 27},
    {"FullHd_1920x1080", 1920, 1080, {1920, 782}, {0, 149},
     {{46, {47, 196, 119, 119}}, {55, {1754, 765, 119, 119}}, {44, {332, 765, 1256, 119}},
      {12, {261, 339, 118, 118}}},
     -64, 64},
    {"Laptop_1366x768", 1366, 768, {1366, 557}, {0, 105},
     {{46, {34, 139, 84, 84}}, {55, {1248, 543, 84, 85}}, {44, {236, 543, 894, 85}}},
     -46, 46},
    {"Panel_1024x600", 1024, 600, {1024, 417}, {0, 91},  // 91.5 down: the half is dropped
     {{46, {25, 116, 63, 63}}, {55, {936, 420, 63, 63}}}, -34, 34},
    {"Portrait_480x800", 480, 800, {480, 196}, {0, 302},
     {{46, {12, 314, 29, 29}}, {44, {83, 456, 314, 30}}}, -16, 16},
    // Wider than the layout: the height limits the scale, the keyboard is centred across.
    {"Strip_2560x600", 2560, 600, {1473, 600}, {543, 0},
     {{46, {579, 36, 91, 91}}, {55, {1888, 473, 91, 91}}}, -49, 49},
    {"OneRowTaller_1621x331", 1621, 331, {812, 331}, {404, 0},  // 404.5 across
     {{46, {424, 20, 50, 50}}, {44, {544, 261, 532, 50}}}, -27, 27},
    {"TheLayoutsOwnSize_810x330", 810, 330, {810, 330}, {0, 0},
     {{46, {20, 20, 50, 50}}, {55, {740, 260, 50, 50}}, {44, {140, 260, 530, 50}}}, -27, 27},
};
// clang-format on

class FullScreen : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreen, ScalesTheKeysAndTheirFontUniformlyAndCentresThem) {
    const FullScreenCase& c = GetParam();
    const FullScreenLayout layout = fullScreenLayout(c.screenWidth, c.screenHeight);

    EXPECT_EQ(layout.keyboard, c.keyboard);
    EXPECT_EQ(layout.origin, c.origin);
    for (const auto& [id, expected] : c.keys) {
        const KeyDef key = fullScreenKey(*findKey(id), layout);
        EXPECT_TRUE(key.x == expected.x && key.y == expected.y && key.width == expected.width &&
                    key.height == expected.height)
            << "key " << id << ": " << key.width << "x" << key.height << "+" << key.x << "+"
            << key.y;
        EXPECT_EQ(key.label, findKey(id)->label);
    }
    EXPECT_EQ(fullScreenKeyFontHeight(96, layout), c.fontHeightAt96);
    EXPECT_EQ(scaledKeyFontSize(layout.scale), c.fontSize);
}

TEST_P(FullScreen, TheKeyboardTouchesTwoEdgesOfTheScreenAndTheKeysKeepApartInsideIt) {
    const FullScreenCase& c = GetParam();
    const FullScreenLayout layout = fullScreenLayout(c.screenWidth, c.screenHeight);

    EXPECT_TRUE(layout.keyboard.width == c.screenWidth || layout.keyboard.height == c.screenHeight);
    // Centred: the margins on either side differ by at most one pixel.
    EXPECT_LE(c.screenWidth - layout.keyboard.width - 2 * layout.origin.x, 1);
    EXPECT_LE(c.screenHeight - layout.keyboard.height - 2 * layout.origin.y, 1);
    std::vector<KeyDef> keys;
    for (const KeyDef& unplaced : KeyLayout) keys.push_back(fullScreenKey(unplaced, layout));
    testing::expectKeysApartInside(
        keys, {layout.origin.x, layout.origin.y, layout.keyboard.width, layout.keyboard.height});
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreen, ::testing::ValuesIn(FullScreenCases),
                         [](const auto& info) { return info.param.name; });

TEST(FullScreenLayout, FollowsTheResolutionInTheWin32FontOnly) {
    const FullScreenLayout panel = fullScreenLayout(800, 480);
    EXPECT_EQ(fullScreenKeyFontHeight(120, panel), -33);
    EXPECT_EQ(fullScreenKeyFontHeight(144, fullScreenLayout(1620, 660)), -80);
}

TEST(FullScreenLayout, AScreenWithoutSizeStillGivesALayout) {
    EXPECT_EQ(fullScreenLayout(0, 0), fullScreenLayout(1, 1));
    EXPECT_GE(fullScreenLayout(0, 0).scale.numerator, 1);
}

}  // namespace
}  // namespace pelorin
