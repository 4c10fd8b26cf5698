#pragma once

// The window's icon, drawn from res/pelorin-touch.svg at a few sizes by res/make_window_icon.py.

#include <cstdint>
#include <span>

namespace pelorin {

struct WindowIconImage {
    int size;                    // pixels on each side
    const std::uint8_t* pixels;  // size x size RGBA, row by row from the top, not premultiplied
};

// The icon at every size that it was drawn at, smallest first.
std::span<const WindowIconImage> windowIconImages();

}  // namespace pelorin
