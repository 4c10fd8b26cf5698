#pragma once

// Where the keys go in a window that fills its screen: the 810 x 330 layout scaled uniformly by
// the largest factor at which it fits the screen, min(width / 810, height / 330), with the key
// font, and centred; the rest of the screen is the window's background.

#include <cstdint>

#include "ui/key_layout.h"
#include "ui/window_geometry.h"
#include "ui/window_scale.h"

namespace pelorin {

// How the program's window is shown: framed at its own size, or filling its screen.
enum class WindowMode { Framed, FullScreen };

struct FullScreenLayout {
    WindowScale scale;    // of the layout's pixels and the key font
    ClientSize keyboard;  // the scaled 810 x 330
    ScreenPoint origin;   // the scaled layout's top-left corner in the window
    friend bool operator==(const FullScreenLayout&, const FullScreenLayout&) = default;
};

// The layout on a screen of that size (a side under 1 counts as 1). The scaled layout is
// centred with the remainder of an odd difference discarded, as the window is centred.
FullScreenLayout fullScreenLayout(std::int32_t screenWidth, std::int32_t screenHeight);

// A key's rectangle in the window: its edges at the scale (scaledKey), moved by the origin.
KeyDef fullScreenKey(const KeyDef& key, const FullScreenLayout& layout);

// The Win32 key font's height (negative: the character height) at the resolution and the
// layout's scale, rounded as MulDiv rounds.
std::int32_t fullScreenKeyFontHeight(std::int32_t logPixelsY, const FullScreenLayout& layout);

}  // namespace pelorin
