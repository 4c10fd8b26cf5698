#pragma once

// How large the FLTK build draws the keyboard on a given screen: one factor for the client
// area, the keys and the key font, so that the window looks on any screen as Windows shows a
// program that leaves the scaling to the system, and still fits the screen.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/key_layout.h"
#include "ui/window_geometry.h"

namespace pelorin {

// The window manager's frame round a client area, in screen pixels.
struct FrameExtents {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// A rectangle of the screen: the whole screen, or its work area (less the panels).
struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

struct ClientSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// numerator / denominator, kept as a fraction so that 96 dots per inch is exactly 1.
struct WindowScale {
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;

    // A length at this scale, rounded as MulDiv rounds.
    std::int32_t apply(std::int32_t length) const;
    friend bool operator==(const WindowScale&, const WindowScale&) = default;
};

// The desktop's resolution in dots per inch, from the text of its X resource Xft.dpi ("192"
// for a scale of 200 %; "144.5" is rounded), as the desktops set it and the programs on them
// follow it; 96 where it is not set or no positive number.
std::int32_t desktopDotsPerInch(std::optional<std::string_view> xftDpi);

// The resolution over 96, lowered where needed so that the client area with its frame fits
// the work area: the larger of its sides that would not fit is then exactly the space left.
WindowScale windowScale(std::int32_t dotsPerInch, ScreenArea workArea, FrameExtents frame);

ClientSize scaledClientSize(WindowScale scale);

// A key's rectangle at the scale. Its edges are scaled, not its size, so that neighbours
// keep their gap and the keys stay inside the scaled client area.
KeyDef scaledKey(const KeyDef& key, WindowScale scale);

// The key font's character height in pixels: the 96-dpi font's, at the scale.
std::int32_t scaledKeyFontSize(WindowScale scale);

// The largest size from wanted down to 1 at which every label fits its key, as fits tells;
// 1 when none does.
std::int32_t fittedKeyFontSize(std::int32_t wanted,
                               const std::function<bool(std::int32_t size)>& fits);

// A frame at least as large as those that common window managers draw, for one that cannot
// say how large its frame will be: 8 pixels at the sides and the bottom and a 40-pixel title
// bar at 96 dots per inch, in proportion to the resolution.
FrameExtents estimatedFrame(std::int32_t dotsPerInch);

// The top-left corner of the client area that centres the framed window in the work area
// (on an axis where it is larger, its frame starts at the work area's edge).
ScreenPoint centredClientPosition(ScreenArea workArea, ClientSize client, FrameExtents frame);

}  // namespace pelorin
