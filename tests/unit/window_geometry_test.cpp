/*
 * Checks the integer arithmetic that places a window on the screen and sizes the key font, with
 * the rounding of each: mulDiv and the font height round to the nearest, the centring drops the
 * remainder.
 */
#include "ui/window_geometry.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesADivisionByZero) {
    EXPECT_EQ(mulDiv(3, 1, 2), 2);
    EXPECT_EQ(mulDiv(-3, 1, 2), -2);
    EXPECT_EQ(mulDiv(3, 1, -2), -2);
    EXPECT_EQ(mulDiv(5, 1, 4), 1);
    EXPECT_EQ(mulDiv(7, 1, 4), 2);
    EXPECT_EQ(mulDiv(1, 1, 0), -1);
    // The product 4294967294 does not fit in 32 signed bits, which gives the same -1 as a division
    // by zero.
    EXPECT_EQ(mulDiv(0x7fffffff, 2, 1), -1);
}

struct CentringCase {
    std::int32_t screenWidth, screenHeight, windowWidth, windowHeight;
    ScreenPoint expected;
};

class Centring : public ::testing::TestWithParam<CentringCase> {};

TEST_P(Centring, UsesTheWholeScreenAndDropsTheRemainder) {
    const CentringCase& c = GetParam();
    const ScreenPoint p =
        centredPosition(c.screenWidth, c.screenHeight, c.windowWidth, c.windowHeight);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
}

// 1366 - 827 = 539 leaves x = 269. A window larger than the screen starts at 0 instead of a
// negative position: 800 - 827 = -27.
INSTANTIATE_TEST_SUITE_P(Screens, Centring,
                         ::testing::Values(CentringCase{1366, 768, 827, 361, {269, 203}},
                                           CentringCase{1920, 1080, 830, 370, {545, 355}},
                                           CentringCase{800, 600, 827, 361, {0, 119}},
                                           CentringCase{1024, 300, 827, 361, {98, 0}},
                                           CentringCase{640, 200, 827, 361, {0, 0}}));

// 20 points are 20 * 96 / 72 = 26.67 pixels at 96 dpi, so 27. The sign is negative because Windows
// then takes the height as that of the characters, not of the cell.
TEST(KeyFontHeight, IsTwentyPointsAtTheVerticalResolutionRoundedLikeMulDiv) {
    EXPECT_EQ(keyFontHeight(96), -27);
    EXPECT_EQ(keyFontHeight(120), -33);
    EXPECT_EQ(keyFontHeight(144), -40);
    EXPECT_EQ(keyFontHeight(192), -53);
    EXPECT_EQ(keyFontHeight(FallbackLogPixelsY), -27);
}

}  // namespace
}  // namespace pelorin
