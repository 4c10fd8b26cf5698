#pragma once

#include <cstdint>

namespace pelorin {

struct ScreenPoint {
    std::int32_t x;
    std::int32_t y;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Top-left corner that centres a window of the given outer size on the whole screen;
// an axis on which the window is larger than the screen gets 0.
ScreenPoint centredPosition(std::int32_t screenWidth, std::int32_t screenHeight,
                            std::int32_t windowWidth, std::int32_t windowHeight);

// number * numerator / denominator, rounded to the nearest integer with halves away from
// zero, as Win32's MulDiv does (both windows scale by it, and so alike); -1 when the
// denominator is 0 or the result overflows.
std::int32_t mulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// Character height (negative, so it selects the glyph height rather than the cell) of
// a 20-point font at the given vertical resolution in dots per inch.
std::int32_t keyFontHeight(std::int32_t logPixelsY);

inline constexpr std::int32_t FallbackLogPixelsY = 96;

}  // namespace pelorin
