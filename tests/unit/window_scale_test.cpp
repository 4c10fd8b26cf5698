/*
 * Checks how the window adapts to a screen: one scale is worked out from the resolution, the work
 * area and the frame, and the client size, the keys and the font size all follow from it. The
 * table of screens runs through two tests, one for exact values and one for the rules that hold on
 * each screen. Further tests cover the choice of a font size at which the labels fit, the position
 * of the framed window, the estimated frame and the reading of the desktop's resolution.
 */
#include "ui/window_scale.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/keys_apart.h"

namespace pelorin {

// Stands outside the unnamed namespace so that argument-dependent lookup finds it when a test
// streams a key. Key 1 unscaled prints as 50x50+80+20.
std::ostream& operator<<(std::ostream& out, const KeyDef& key) {
    return out << key.width << "x" << key.height << "+" << key.x << "+" << key.y;
}

namespace {

struct Rect {
    std::int32_t x, y, width, height;
};

bool sameRectangle(const KeyDef& key, const Rect& r) {
    return key.x == r.x && key.y == r.y && key.width == r.width && key.height == r.height;
}

struct ScaleCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::int32_t dpi;
    ScreenArea workArea;
    FrameExtents frame;
    ClientSize client;
    std::map<KeyId, Rect> keys;  // "1", the space bar, "RX" and "kn"
    std::int32_t fontSize;
};

// One case to a few lines, as the table reads.
// clang-format off
const ScaleCase ScaleCases[] = {
    {"Unscaled_1366x768",
     96, {0, 0, 1366, 768}, {}, {810, 330},
     {{1, {80, 20, 50, 50}}, {44, {140, 260, 530, 50}}, {46, {20, 20, 50, 50}},
      {55, {740, 260, 50, 50}}},
     27},
    {"UnscaledWithAFrame_1366x768",
     96, {0, 0, 1366, 768}, {8, 8, 31, 8}, {810, 330},
     {{1, {80, 20, 50, 50}}, {44, {140, 260, 530, 50}}}, 27},
    {"UnknownResolutionIs96",
     0, {0, 0, 1366, 768}, {}, {810, 330}, {{55, {740, 260, 50, 50}}}, 27},
    {"AtTheSmallScreensWidth_800x480_133dpi",
     133, {0, 0, 800, 480}, {}, {800, 326},
     {{1, {79, 20, 49, 49}}, {44, {138, 257, 524, 49}}, {46, {20, 20, 49, 49}},
      {55, {731, 257, 49, 49}}},
     27},
    {"TheFrameNarrowsIt_800x480_133dpi",
     133, {0, 0, 800, 480}, {1, 1, 22, 5}, {798, 325},
     {{46, {20, 20, 49, 49}}, {55, {729, 256, 49, 49}}}, 27},
    {"ResolutionOver96_1366x768_120dpi",
     120, {0, 0, 1366, 768}, {1, 1, 22, 5}, {1013, 413},
     {{1, {100, 25, 63, 63}}, {44, {175, 325, 663, 63}}, {55, {925, 325, 63, 63}}}, 34},
    {"ResolutionOver96_1920x1080_144dpi",
     144, {0, 0, 1920, 1080}, {}, {1215, 495},
     {{1, {120, 30, 75, 75}}, {44, {210, 390, 795, 75}}, {46, {30, 30, 75, 75}},
      {55, {1110, 390, 75, 75}}},
     41},
    {"ResolutionOver96_3840x2160_192dpi",
     192, {0, 0, 3840, 2160}, {16, 16, 80, 16}, {1620, 660},
     {{1, {160, 40, 100, 100}}, {44, {280, 520, 1060, 100}}, {55, {1480, 520, 100, 100}}}, 54},
    {"TheWorkAreasHeightLimitsIt_1920x400_144dpi",
     144, {0, 40, 1920, 400}, {0, 0, 40, 0}, {884, 360},
     {{1, {87, 22, 55, 54}}, {55, {807, 284, 55, 54}}}, 29},
};
// clang-format on

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scaling, GivesTheClientSizeKeysAndFontOfTheScreen) {
    const ScaleCase& c = GetParam();
    const WindowScale scale = windowScale(c.dpi, c.workArea, c.frame);

    EXPECT_EQ(scaledClientSize(scale), c.client);
    for (const auto& [id, expected] : c.keys) {
        // Each id in a row must be in the layout, as the result of findKey is dereferenced
        // straight away.
        const KeyDef key = scaledKey(*findKey(id), scale);
        // A key's edges are rounded, not its size, so a square key may come out uneven: at 360 /
        // 330 the top 20 goes to 22 and the bottom 70 to 76, a height of 54, while the width from
        // 87 to 142 is 55.
        EXPECT_TRUE(sameRectangle(key, expected)) << "key " << id << ": " << key;
        EXPECT_EQ(key.label, findKey(id)->label);
    }
    EXPECT_EQ(scaledKeyFontSize(scale), c.fontSize);
}

TEST_P(Scaling, TheFramedWindowFitsTheWorkAreaAndTheKeysKeepApartInsideIt) {
    const ScaleCase& c = GetParam();
    const WindowScale scale = windowScale(c.dpi, c.workArea, c.frame);
    const ClientSize client = scaledClientSize(scale);

    EXPECT_LE(client.width + c.frame.left + c.frame.right, c.workArea.width);
    // Some rows meet the limit exactly: 360 + 40 + 0 = 400.
    EXPECT_LE(client.height + c.frame.top + c.frame.bottom, c.workArea.height);
    std::vector<KeyDef> keys;
    // The whole layout is scaled here, not just the keys a row lists, since rounding could make
    // any two neighbours touch.
    for (const KeyDef& unscaled : KeyLayout) keys.push_back(scaledKey(unscaled, scale));
    testing::expectKeysApartInside(keys, {0, 0, client.width, client.height});
}

INSTANTIATE_TEST_SUITE_P(Screens, Scaling, ::testing::ValuesIn(ScaleCases),
                         [](const auto& info) { return info.param.name; });

// The frame takes 48 of the 20 pixels of height, so nothing is left for the client area. It still
// gets one pixel of height, and 810 / 330 = 2.45 gives the width of 2.
TEST(WindowScale, AScreenSmallerThanTheFrameStillGivesAScale) {
    const WindowScale scale = windowScale(96, {0, 0, 20, 20}, {8, 8, 40, 8});
    EXPECT_EQ(scaledClientSize(scale), (ClientSize{2, 1}));
}

TEST(FittedKeyFontSize, IsTheLargestSizeNoLargerThanWantedAtWhichTheLabelsFit) {
    // Stands in for measuring the labels: they fit at sizes up to 20.
    const auto upTo20 = [](std::int32_t size) { return size <= 20; };
    EXPECT_EQ(fittedKeyFontSize(27, upTo20), 20);
    EXPECT_EQ(fittedKeyFontSize(15, upTo20), 15);
    // The size does not go below 1, whether no size fits or the wanted size is 0.
    EXPECT_EQ(fittedKeyFontSize(27, [](std::int32_t) { return false; }), 1);
    EXPECT_EQ(fittedKeyFontSize(0, upTo20), 1);
}

struct PlacementCase {
    ScreenArea workArea;
    ClientSize client;
    FrameExtents frame;
    ScreenPoint expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The whole frame is centred, then its left and top extents are added. In the last row x is 100 +
// (1820 - 1223) / 2 + 4 = 402, with the half pixel dropped.
TEST_P(Placement, CentresTheFramedWindowInTheWorkArea) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(centredClientPosition(c.workArea, c.client, c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, Placement,
    ::testing::Values(
        // Without a frame, the client area as on the whole screen.
        PlacementCase{{0, 0, 1366, 768}, {810, 330}, {}, {278, 219}},
        // The frame's title bar moves the client area down by half its height.
        PlacementCase{{0, 0, 1366, 768}, {810, 330}, {1, 1, 22, 5}, {278, 227}},
        // A panel at the top: centred below it.
        PlacementCase{{0, 40, 800, 440}, {798, 325}, {1, 1, 22, 5}, {1, 106}},
        // Larger than the work area: the frame starts at its edge.
        PlacementCase{{0, 40, 800, 440}, {1122, 457}, {1, 1, 22, 5}, {1, 62}},
        // A work area that does not start at the screen's corner.
        PlacementCase{{100, 0, 1820, 1080}, {1215, 495}, {4, 4, 30, 4}, {402, 305}}));

TEST(EstimatedFrame, GrowsWithTheResolution) {
    EXPECT_EQ(estimatedFrame(96), (FrameExtents{8, 8, 40, 8}));
    EXPECT_EQ(estimatedFrame(192), (FrameExtents{16, 16, 80, 16}));
    // An unknown resolution, given as 0, counts as 96.
    EXPECT_EQ(estimatedFrame(0), estimatedFrame(96));
}

TEST(DesktopDotsPerInch, IsTheXftDpiResourceRoundedElse96) {
    // The text must be a number as a whole, apart from spaces around it: "192dpi" is not read as
    // 192. A number out of range, such as 99999, falls back to 96 as well.
    const std::pair<std::optional<std::string_view>, std::int32_t> cases[] = {
        {"192", 192},  // a scale of 200 %
        {"96", 96},     {"144.0", 144},     {"120.5", 121}, {"143.49", 143},
        {" 168 ", 168}, {std::nullopt, 96},  // not set: the X server's own resolution is not used
        {"", 96},       {"0", 96},          {"-192", 96},   {"192dpi", 96},
        {"1.2.3", 96},  {"99999", 96},      {".5", 96},
    };
    for (const auto& [text, dpi] : cases) {
        EXPECT_EQ(desktopDotsPerInch(text), dpi) << (text ? std::string(*text) : "unset");
    }
}

}  // namespace
}  // namespace pelorin
