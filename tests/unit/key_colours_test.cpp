/*
 * Checks the colours picked for keys that are lit, in a calling pause or inactive, given the face
 * colour of the platform's ordinary keys. contrastRatio is tested first against known figures,
 * because the later tests use it as their measure. Lit and pause colours come from fixed pairs,
 * one for light faces and one for dark; the inactive label is instead computed from the platform's
 * grey. Sweeps over all 256 greys make sure that no face falls between the pairs.
 */
#include "ui/key_colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace {

// The level must lie in 0 to 255, as the cast would wrap anything else.
constexpr ScreenColour grey(int level) {
    const auto value = static_cast<std::uint8_t>(level);
    return {value, value, value};
}

constexpr ScreenColour Black = grey(0);
constexpr ScreenColour White = grey(0xFF);

// The tolerance is half a unit of the last place given: 0.005 for a figure to two places, 0.05 for
// one.
struct RatioCase {
    ScreenColour first;
    ScreenColour second;
    double ratio;
    double within;
};

class Contrast : public ::testing::TestWithParam<RatioCase> {};

TEST_P(Contrast, IsTheRatioOfTheLuminancesEachPlusAFiftiethAndTheSameEitherWay) {
    const RatioCase& c = GetParam();
    EXPECT_NEAR(contrastRatio(c.first, c.second), c.ratio, c.within);
    // The order of the arguments must not matter, since callers pass label and face either way
    // round.
    EXPECT_DOUBLE_EQ(contrastRatio(c.second, c.first), contrastRatio(c.first, c.second));
}

// The guidelines' well-known figures to two places, and the ones measured on the keys to one.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Contrast,
    ::testing::Values(RatioCase{Black, White, 21.0, 0.005},
                      RatioCase{grey(0xC0), grey(0xC0), 1.0, 0.005},
                      RatioCase{White, grey(0x76), 4.54, 0.005},  // the lightest grey at 4.5:1
                      RatioCase{White, grey(0x80), 3.95, 0.005},
                      RatioCase{White, {0x00, 0x00, 0xFF}, 8.59, 0.005},
                      RatioCase{White, {0xFF, 0x00, 0x00}, 4.0, 0.005},
                      RatioCase{grey(0x80), grey(0xC0), 2.2, 0.05},             // greyed on FLTK
                      RatioCase{White, {0x30, 0x96, 0xFA}, 3.1, 0.05},          // Wine's highlight
                      RatioCase{White, LitOnLightFace.face, 16.0, 0.05},        // white on navy
                      RatioCase{LitOnLightFace.face, grey(0xC0), 8.8, 0.05}));  // beside FLTK's

TEST(LitColours, WhiteOnNavyBesideTheLightFacesOfBothToolkitsBlackOnAmberBesideDarkOnes) {
    EXPECT_EQ(litColours(grey(0xC0)), LitOnLightFace);  // FLTK's
    EXPECT_EQ(litColours(grey(0xF0)), LitOnLightFace);  // Windows' and Wine's
    EXPECT_EQ(litColours(grey(0x80)), LitOnLightFace);
    EXPECT_EQ(litColours(Black), LitOnDarkFace);
    // The change from one pair to the other lies somewhere between 0x40 and 0x80; the sweep below
    // checks that both contrasts hold wherever it falls.
    EXPECT_EQ(litColours(grey(0x40)), LitOnDarkFace);
}

TEST(LitColours, MeetBothContrastsBesideEveryGreyAndTheSaturatedFaces) {
    std::vector<ScreenColour> faces{{0xFF, 0x00, 0x00},
                                    {0x00, 0x80, 0x00},
                                    {0x00, 0x00, 0xFF},
                                    {0xFF, 0xFF, 0x00},
                                    {0x00, 0x00, 0x80}};
    // An int counter, because a std::uint8_t would wrap to 0 after 255 and the loop would not end.
    for (int level = 0; level < 256; ++level) faces.push_back(grey(level));
    for (const ScreenColour& face : faces) {
        const LitColours lit = litColours(face);
        // The channels are cast to int, as a stream would print a std::uint8_t as a character.
        SCOPED_TRACE(::testing::Message() << "face " << int(face.red) << "," << int(face.green)
                                          << "," << int(face.blue));
        // Two separate demands: the label must be readable on the lit face, and the lit face must
        // stand out from the unlit keys around it.
        EXPECT_GE(contrastRatio(lit.label, lit.face), LitLabelContrast);
        EXPECT_GE(contrastRatio(lit.face, face), LitFaceContrast);
    }
}

// A calling key in its pause stands out as a lit key does, and in another colour than it.
TEST(CallingPauseColours, MeetTheLitContrastsBesideEveryGreyAndTheSaturatedFacesUnlikeTheLitOnes) {
    EXPECT_EQ(callingPauseColours(grey(0xC0)), PauseOnLightFace);  // FLTK's
    EXPECT_EQ(callingPauseColours(grey(0xF0)), PauseOnLightFace);  // Windows' and Wine's
    EXPECT_EQ(callingPauseColours(Black), PauseOnDarkFace);
    std::vector<ScreenColour> faces{{0xFF, 0x00, 0x00},
                                    {0x00, 0x80, 0x00},
                                    {0x00, 0x00, 0xFF},
                                    {0xFF, 0xFF, 0x00},
                                    {0x00, 0x00, 0x80}};
    for (int level = 0; level < 256; ++level) faces.push_back(grey(level));
    for (const ScreenColour& face : faces) {
        const LitColours pause = callingPauseColours(face);
        SCOPED_TRACE(::testing::Message() << "face " << int(face.red) << "," << int(face.green)
                                          << "," << int(face.blue));
        EXPECT_GE(contrastRatio(pause.label, pause.face), LitLabelContrast);
        EXPECT_GE(contrastRatio(pause.face, face), LitFaceContrast);
        // Only the faces are compared, since the face is what tells a pausing key from a lit one
        // at a glance.
        EXPECT_NE(pause.face, litColours(face).face);
    }
}

struct InactiveCase {
    const char* what;  // the case's name
    ScreenColour face;
    ScreenColour platformGrey;
    bool kept;  // the platform's grey is used as it is
};

class InactiveLabel : public ::testing::TestWithParam<InactiveCase> {};

// The contrast has a lower bound in each case. A platform grey that already meets it comes back
// unchanged; any other is moved, darker or lighter, until it just does.
TEST_P(InactiveLabel, StandsJustFarEnoughFromTheFace) {
    const InactiveCase& c = GetParam();
    const ScreenColour label = inactiveLabelColour(c.face, c.platformGrey);
    const double ratio = contrastRatio(label, c.face);
    EXPECT_GE(ratio, InactiveLabelContrast);
    if (c.kept) {
        EXPECT_EQ(label, c.platformGrey);
    } else {
        // The 0.1 leaves room for the steps of 8-bit channels, which seldom hit the wanted ratio
        // exactly.
        EXPECT_LT(ratio, InactiveLabelContrast + 0.1) << "moved no further than needed";
        // Compares two yes-or-no answers, not colours: a grey must give a grey, and a tinted
        // colour such as 80 80 70 must not lose its tint.
        EXPECT_EQ(label.red == label.green && label.green == label.blue,
                  c.platformGrey.red == c.platformGrey.green &&
                      c.platformGrey.green == c.platformGrey.blue)
            << "a grey stays a grey";
    }
}

// The label moves away from the face: darker on light faces, lighter on black. Where grey and face
// are the same colour the ratio starts at 1, so the label has no direction of its own to follow.
INSTANTIATE_TEST_SUITE_P(
    Faces, InactiveLabel,
    ::testing::Values(InactiveCase{"FltkGreyDarkened", grey(0xC0), grey(0x80), false},
                      InactiveCase{"FaintGreyOnWhiteDarkened", White, grey(0xC0), false},
                      InactiveCase{"StrongEnoughAlready", grey(0xF0), grey(0x6D), true},
                      InactiveCase{"TheFacesOwnColour", grey(0xC0), grey(0xC0), false},
                      InactiveCase{"DarkFaceLightened", Black, grey(0x40), false},
                      InactiveCase{"LightOnDarkAlready", grey(0x20), grey(0xA0), true},
                      InactiveCase{"MidGreyFace", grey(0x77), grey(0x77), false},
                      InactiveCase{"TintedGrey", {0xD4, 0xD0, 0xC8}, {0x80, 0x80, 0x70}, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace pelorin
