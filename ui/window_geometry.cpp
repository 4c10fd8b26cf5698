#include "ui/window_geometry.h"

#include <algorithm>

#include "ui/win32_window_helpers.h"

namespace pelorin {

std::u16string windowTitle(std::u16string_view portName) {
    std::u16string title = u"Pelorin-Tastatur (";
    title += portName;
    title += u")";
    return title;
}

ScreenPoint centredPosition(std::int32_t screenWidth, std::int32_t screenHeight,
                            std::int32_t windowWidth, std::int32_t windowHeight) {
    return {(screenWidth - std::min(windowWidth, screenWidth)) / 2,
            (screenHeight - std::min(windowHeight, screenHeight)) / 2};
}

// Rounded as the Win32 build's MulDiv rounds, so that the FLTK build's keys get the same size.
std::int32_t keyFontHeight(std::int32_t logPixelsY) { return -mulDiv(20, logPixelsY, 72); }

}  // namespace pelorin
