/*
 * Picks key colours by measured contrast. contrastRatio rests on the luminance of both colours;
 * the lit and pause looks use it to choose between two fixed pairs, while the inactive label is
 * searched for step by step.
 */
#include "ui/key_colours.h"

#include <algorithm>
#include <cmath>

namespace pelorin {
namespace {

// Undoes the sRGB curve, because the luminance weights apply to linear light.
double linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The difference may be negative: from 128 to 0, step 64 of 256 gives 96.
std::uint8_t mixed(std::uint8_t from, std::uint8_t to, int step, int steps) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * step / double(steps)));
}

bool meetsLitContrasts(const LitColours& lit, ScreenColour normalFace) {
    return contrastRatio(lit.label, lit.face) >= LitLabelContrast &&
           contrastRatio(lit.face, normalFace) >= LitFaceContrast;
}

}  // namespace

double relativeLuminance(ScreenColour colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

double contrastRatio(ScreenColour first, ScreenColour second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

LitColours litColours(ScreenColour normalFace) {
    // Beside a black face navy reaches only about 1.3:1, so the amber pair is taken.
    if (meetsLitContrasts(LitOnLightFace, normalFace)) return LitOnLightFace;
    return LitOnDarkFace;
}

LitColours callingPauseColours(ScreenColour normalFace) {
    if (meetsLitContrasts(PauseOnLightFace, normalFace)) return PauseOnLightFace;
    return PauseOnDarkFace;
}

ScreenColour inactiveLabelColour(ScreenColour face, ScreenColour platformGrey) {
    constexpr ScreenColour Black{0, 0, 0};
    constexpr ScreenColour White{0xFF, 0xFF, 0xFF};
    const ScreenColour end = contrastRatio(Black, face) >= contrastRatio(White, face) ? Black
                                                                                      : White;
    // Whichever end stands further from the face stands at least 4.58:1 from it.
    constexpr int Steps = 256;
    // Step 0 is the platform's grey itself, and the first step with enough contrast wins, so the
    // colour moves no further than needed.
    for (int step = 0; step < Steps; ++step) {
        const ScreenColour label{mixed(platformGrey.red, end.red, step, Steps),
                                 mixed(platformGrey.green, end.green, step, Steps),
                                 mixed(platformGrey.blue, end.blue, step, Steps)};
        if (contrastRatio(label, face) >= InactiveLabelContrast) return label;
    }
    return end;
}

}  // namespace pelorin
