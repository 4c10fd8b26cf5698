#include "ui/full_screen_layout.h"

#include <algorithm>

namespace pelorin {

FullScreenLayout fullScreenLayout(std::int32_t screenWidth, std::int32_t screenHeight) {
    const std::int32_t width = std::max(1, screenWidth);
    const std::int32_t height = std::max(1, screenHeight);
    // width / 810 <= height / 330, without rounding.
    const bool widthLimits = std::int64_t{width} * ClientHeight <=
                             std::int64_t{height} * ClientWidth;
    const WindowScale scale = widthLimits ? WindowScale{width, ClientWidth}
                                          : WindowScale{height, ClientHeight};
    const ClientSize keyboard = scaledClientSize(scale);
    return {scale, keyboard, centredPosition(width, height, keyboard.width, keyboard.height)};
}

KeyDef fullScreenKey(const KeyDef& key, const FullScreenLayout& layout) {
    KeyDef placed = scaledKey(key, layout.scale);
    placed.x += layout.origin.x;
    placed.y += layout.origin.y;
    return placed;
}

std::int32_t fullScreenKeyFontHeight(std::int32_t logPixelsY, const FullScreenLayout& layout) {
    return layout.scale.apply(keyFontHeight(logPixelsY));
}

}  // namespace pelorin
