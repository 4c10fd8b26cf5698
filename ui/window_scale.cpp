/*
 * Works out how large the window and its keys are drawn for the desktop's resolution and free
 * space, and where the window goes. A dots-per-inch value and the frame's sides go into
 * windowScale, and the fraction it returns sizes the client area, the keys and their font. Scales
 * stay integer fractions, so a length is rounded when it is applied, not before.
 */
#include "ui/window_scale.h"

#include <algorithm>
#include <array>

namespace pelorin {
namespace {

constexpr std::int32_t UnscaledDotsPerInch = 96;
constexpr std::int32_t EstimatedFrameSide = 8;
constexpr std::int32_t EstimatedTitleBar = 40;

// a/b < c/d for positive denominators, without rounding.
bool smaller(const WindowScale& a, const WindowScale& b) {
    return std::int64_t{a.numerator} * b.denominator < std::int64_t{b.numerator} * a.denominator;
}

}  // namespace

// Missing or malformed text gives 96, as does a value that rounds to 0. "120.5" gives 121 and
// "120.49" gives 120.
std::int32_t desktopDotsPerInch(std::optional<std::string_view> xftDpi) {
    if (!xftDpi) return UnscaledDotsPerInch;
    std::string_view text = *xftDpi;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Whole dots, and whether the first decimal rounds them up; at most 9999.
    std::int32_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits cannot overflow.
        if (whole > 9999) return UnscaledDotsPerInch;
    }
    if (i == 0) return UnscaledDotsPerInch;
    if (i < text.size()) {
        if (text[i] != '.') return UnscaledDotsPerInch;
        const std::string_view fraction = text.substr(i + 1);
        for (const char c : fraction) {
            if (c < '0' || c > '9') return UnscaledDotsPerInch;
        }
        if (!fraction.empty() && fraction.front() >= '5') ++whole;
    }
    return whole >= 1 ? whole : UnscaledDotsPerInch;
}

std::int32_t WindowScale::apply(std::int32_t length) const {
    return mulDiv(length, numerator, denominator);
}

WindowScale windowScale(std::int32_t dotsPerInch, ScreenArea workArea, FrameExtents frame) {
    const std::int32_t dpi = dotsPerInch >= 1 ? dotsPerInch : FallbackLogPixelsY;
    // At least one pixel of room, so that a screen smaller than the frame still gets a window.
    const std::int32_t roomWidth = std::max(1, workArea.width - frame.left - frame.right);
    const std::int32_t roomHeight = std::max(1, workArea.height - frame.top - frame.bottom);
    const std::array<WindowScale, 3> limits{
        {{dpi, UnscaledDotsPerInch}, {roomWidth, ClientWidth}, {roomHeight, ClientHeight}}};
    // The tightest limit wins; on a tie the earlier entry is kept, so resolution goes before room.
    return *std::min_element(limits.begin(), limits.end(), smaller);
}

ClientSize scaledClientSize(WindowScale scale) {
    return {scale.apply(ClientWidth), scale.apply(ClientHeight)};
}

KeyDef scaledKey(const KeyDef& key, WindowScale scale) {
    // Both edges are scaled and then subtracted, so keys that share an edge still share it after
    // rounding. At 3/2, a key at 1 of width 1 runs from 2 to 3; its width scaled alone would be 2
    // and overlap the next key.
    const std::int32_t left = scale.apply(key.x);
    const std::int32_t top = scale.apply(key.y);
    return {key.id,
            left,
            top,
            scale.apply(key.x + key.width) - left,
            scale.apply(key.y + key.height) - top,
            key.label};
}

std::int32_t scaledKeyFontSize(WindowScale scale) {
    // The height at 96 dots per inch is -27, negated here to 27; a scale of 3/2 makes it 41.
    return scale.apply(-keyFontHeight(UnscaledDotsPerInch));
}

std::int32_t fittedKeyFontSize(std::int32_t wanted,
                               const std::function<bool(std::int32_t size)>& fits) {
    // Size 1 is returned without asking fits, so the search ends even when nothing fits.
    std::int32_t size = std::max(1, wanted);
    while (size > 1 && !fits(size)) --size;
    return size;
}

FrameExtents estimatedFrame(std::int32_t dotsPerInch) {
    const WindowScale resolution{dotsPerInch >= 1 ? dotsPerInch : FallbackLogPixelsY,
                                 UnscaledDotsPerInch};
    // At 144 dots per inch the sides are 12 and the title bar 60.
    const std::int32_t side = resolution.apply(EstimatedFrameSide);
    return {side, side, resolution.apply(EstimatedTitleBar), side};
}

ScreenPoint centredClientPosition(ScreenArea workArea, ClientSize client, FrameExtents frame) {
    const ScreenPoint outer = centredPosition(workArea.width, workArea.height,
                                              client.width + frame.left + frame.right,
                                              client.height + frame.top + frame.bottom);
    // The centred corner is the frame's, relative to the work area; adding the left and top sides
    // moves it to the client area.
    return {workArea.x + outer.x + frame.left, workArea.y + outer.y + frame.top};
}

}  // namespace pelorin
