#include "ui/window_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace pelorin {

ScreenPoint centredPosition(std::int32_t screenWidth, std::int32_t screenHeight,
                            std::int32_t windowWidth, std::int32_t windowHeight) {
    return {(screenWidth - std::min(windowWidth, screenWidth)) / 2,
            (screenHeight - std::min(windowHeight, screenHeight)) / 2};
}

std::int32_t mulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) return -1;
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    // Round half away from zero: move the product away from zero before truncating.
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<std::int32_t>::max() ||
        result < std::numeric_limits<std::int32_t>::min()) {
        return -1;
    }
    return static_cast<std::int32_t>(result);
}

// Rounded as the Win32 build's MulDiv rounds, so that the FLTK build's keys get the same size.
std::int32_t keyFontHeight(std::int32_t logPixelsY) { return -mulDiv(20, logPixelsY, 72); }

}  // namespace pelorin
