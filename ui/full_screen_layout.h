#pragma once

// Where things go in a window that fills its screen: a strip across the top (status_strip.h)
// and below it the keys in their 810 x 330 layout, stretched to fill the rest: the layout's
// horizontal sizes and gaps scale by width / 810, its vertical ones by the height left / 330,
// each on its own, so that every pixel of the screen is used; the key font, and the strip's,
// by the smaller of the two factors, at which every label fits its key as it fits at 810 x 330.

#include <cstdint>

#include "ui/key_layout.h"
#include "ui/window_geometry.h"
#include "ui/window_scale.h"

namespace pelorin {

// How the program's window is shown: framed at its own size, or filling its screen.
enum class WindowMode { Framed, FullScreen };

// The strip's height in the layout's pixels: a key's, so that the close mark at its end is as
// large as a key.
inline constexpr std::int32_t StripLayoutHeight = 50;

struct FullScreenLayout {
    ClientSize screen;
    std::int32_t stripHeight = 0;  // the strip's, from the top of the screen
    WindowScale across;            // of the layout's horizontal pixels
    WindowScale down;              // of its vertical pixels, below the strip
    WindowScale font;              // of the key font and the strip's: the smaller one
    friend bool operator==(const FullScreenLayout&, const FullScreenLayout&) = default;
};

// The layout on a screen of that size (a side under 1 counts as 1). The strip takes
// StripLayoutHeight at the scale min(width / 810, height / 380), which leaves the keys at
// least that scale down as well.
FullScreenLayout fullScreenLayout(std::int32_t screenWidth, std::int32_t screenHeight);

// A key's rectangle in the window: its edges at each axis's scale, below the strip.
KeyDef fullScreenKey(const KeyDef& key, const FullScreenLayout& layout);

// The Win32 key font's height (negative: the character height) at the resolution and the
// font's scale, rounded as MulDiv rounds.
std::int32_t fullScreenKeyFontHeight(std::int32_t logPixelsY, const FullScreenLayout& layout);

// The parts of the strip, in window pixels: a lamp at its left, the close mark (a square as
// high as the strip) at its right, and between them the room for the words and the text
// being sent.
struct StripParts {
    ScreenArea lamp;
    ScreenArea text;
    ScreenArea closeMark;
    friend bool operator==(const StripParts&, const StripParts&) = default;
};
StripParts stripParts(const FullScreenLayout& layout);

}  // namespace pelorin
