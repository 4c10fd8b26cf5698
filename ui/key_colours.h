#pragma once

// The colours of the keys' own looks (key_look.h), one table for every toolkit, and the
// contrast arithmetic that picks them: relative luminance and contrast ratio as the web's
// accessibility guidelines define them for sRGB colours. Portable, so that it is tested natively.

#include <cstdint>

namespace pelorin {

struct KeyColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const KeyColour&, const KeyColour&) = default;
};

// 0 for black to 1 for white.
double relativeLuminance(KeyColour colour);
// From 1 (the same luminance) to 21 (black and white).
double contrastRatio(KeyColour first, KeyColour second);

// An inactive key's label against its face: above the 3:1 that large text needs, so that each
// label still reads from a metre, yet clearly fainter than a normal label.
inline constexpr double InactiveLabelContrast = 3.5;
// A lit key: its label against its face, and its face against a normal key's.
inline constexpr double LitLabelContrast = 7.0;
inline constexpr double LitFaceContrast = 3.0;

struct LitColours {
    KeyColour face;
    KeyColour label;

    friend bool operator==(const LitColours&, const LitColours&) = default;
};

// White on navy; where the normal face is too dark for navy to stand out (a dark colour
// scheme), black on amber.
inline constexpr LitColours LitOnLightFace{{0x00, 0x00, 0x80}, {0xFF, 0xFF, 0xFF}};
inline constexpr LitColours LitOnDarkFace{{0xFF, 0xC0, 0x00}, {0x00, 0x00, 0x00}};

// The lit look beside keys whose face is normalFace.
LitColours litColours(KeyColour normalFace);

// An inactive key's label on a face of that colour: the platform's colour for text that cannot
// be used where it stands InactiveLabelContrast from the face, else that colour moved towards
// black or white (whichever stands further from the face) just far enough.
KeyColour inactiveLabelColour(KeyColour face, KeyColour platformGrey);

}  // namespace pelorin
