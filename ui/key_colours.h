#pragma once

// The colours of the keys' own looks (key_look.h), one table for every toolkit, and the
// contrast arithmetic that picks them: relative luminance and contrast ratio as the web's
// accessibility guidelines define them for sRGB colours. Portable, so that it is tested natively.

#include <cstdint>

namespace pelorin {

// A colour of the screen in sRGB, as the keys and the full-screen strip are drawn in.
struct ScreenColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const ScreenColour&, const ScreenColour&) = default;
};

// 0 for black to 1 for white.
double relativeLuminance(ScreenColour colour);
// From 1 (the same luminance) to 21 (black and white).
double contrastRatio(ScreenColour first, ScreenColour second);

// An inactive key's label against its face: above the 3:1 that large text needs, so that each
// label still reads from a metre, yet clearly fainter than a normal label.
inline constexpr double InactiveLabelContrast = 3.5;
// A lit key: its label against its face, and its face against a normal key's.
inline constexpr double LitLabelContrast = 7.0;
inline constexpr double LitFaceContrast = 3.0;

struct LitColours {
    ScreenColour face;
    ScreenColour label;

    friend bool operator==(const LitColours&, const LitColours&) = default;
};

// White on navy; where the normal face is too dark for navy to stand out (a dark colour
// scheme), black on amber.
inline constexpr LitColours LitOnLightFace{{0x00, 0x00, 0x80}, {0xFF, 0xFF, 0xFF}};
inline constexpr LitColours LitOnDarkFace{{0xFF, 0xC0, 0x00}, {0x00, 0x00, 0x00}};

// The lit look beside keys whose face is normalFace.
LitColours litColours(ScreenColour normalFace);

// A calling key in its pause: green, unlike both a normal and a lit key, at the lit look's
// contrasts; dark green under a white label, or where the normal face is too dark for it, pale
// green under a black one. Green weighs most in luminance, so the dark one is very dark.
inline constexpr LitColours PauseOnLightFace{{0x00, 0x40, 0x00}, {0xFF, 0xFF, 0xFF}};
inline constexpr LitColours PauseOnDarkFace{{0xA0, 0xFF, 0xA0}, {0x00, 0x00, 0x00}};

// The calling pause's look beside keys whose face is normalFace.
LitColours callingPauseColours(ScreenColour normalFace);

// An inactive key's label on a face of that colour: the platform's colour for text that cannot
// be used where it stands InactiveLabelContrast from the face, else that colour moved towards
// black or white (whichever stands further from the face) just far enough.
ScreenColour inactiveLabelColour(ScreenColour face, ScreenColour platformGrey);

}  // namespace pelorin
