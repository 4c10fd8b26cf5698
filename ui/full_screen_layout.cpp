/*
 * Computes the pixel rectangles of the strip and the keys for a screen size. fullScreenLayout
 * settles the strip's height and the scales once, and the other functions only read that result,
 * so strip, keys and font agree.
 */
#include "ui/full_screen_layout.h"

#include <algorithm>

namespace pelorin {
namespace {

// a/b <= c/d for positive denominators, without rounding.
bool notLarger(const WindowScale& a, const WindowScale& b) {
    // The products of two 32-bit factors need 64 bits.
    return std::int64_t{a.numerator} * b.denominator <= std::int64_t{b.numerator} * a.denominator;
}

WindowScale smaller(const WindowScale& a, const WindowScale& b) { return notLarger(a, b) ? a : b; }

}  // namespace

FullScreenLayout fullScreenLayout(std::int32_t screenWidth, std::int32_t screenHeight) {
    const std::int32_t width = std::max(1, screenWidth);
    const std::int32_t height = std::max(1, screenHeight);
    const WindowScale across{width, ClientWidth};
    // On 1620 x 1000 the width's factor 2 is below 1000 / 380, so the strip gets 100 pixels, the
    // keys stretch down by 900 / 330 and the font takes 2.
    const WindowScale whole = smaller(across, {height, ClientHeight + StripLayoutHeight});
    // At least a pixel each for the strip and the keys.
    const std::int32_t strip =
        std::clamp(whole.apply(StripLayoutHeight), 1, std::max(1, height - 1));
    const WindowScale down{std::max(1, height - strip), ClientHeight};
    return {{width, height}, strip, across, down, smaller(across, down)};
}

// Sizes are differences of scaled edges, so rounding a width cannot shift a key's right edge.
KeyDef fullScreenKey(const KeyDef& key, const FullScreenLayout& layout) {
    const std::int32_t left = layout.across.apply(key.x);
    const std::int32_t top = layout.down.apply(key.y);
    return {key.id,
            left,
            layout.stripHeight + top,
            layout.across.apply(key.x + key.width) - left,
            layout.down.apply(key.y + key.height) - top,
            key.label};
}

std::int32_t fullScreenKeyFontHeight(std::int32_t logPixelsY, const FullScreenLayout& layout) {
    return layout.font.apply(keyFontHeight(logPixelsY));
}

// A strip of 1620 x 100 has a lamp of 50 at 25, text from 100 to 1520 and the mark after it. On a
// narrow screen the text's width shrinks to 0 first.
StripParts stripParts(const FullScreenLayout& layout) {
    const std::int32_t height = layout.stripHeight;
    const std::int32_t width = layout.screen.width;
    const std::int32_t mark = std::min(height, width);
    const std::int32_t lamp = std::max(1, height / 2);
    const std::int32_t lampLeft = std::min(height / 4, width);
    const std::int32_t textLeft = std::min(lampLeft + lamp + height / 4, width - mark);
    return {{lampLeft, (height - lamp) / 2, lamp, lamp},
            {textLeft, 0, std::max(0, width - mark - textLeft), height},
            {width - mark, 0, mark, height}};
}

}  // namespace pelorin
