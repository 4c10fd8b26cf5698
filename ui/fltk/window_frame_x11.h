#pragma once

// What an X display's window manager tells of the frames round top-level windows: the frame
// it would give a new window before that is mapped, and the frame of a window it has mapped.
// Part of the FLTK build's window; Xlib only.

#include <X11/Xlib.h>

#include <optional>

#include "ui/window_scale.h"

namespace pelorin {

// A window manager runs on the display's default screen: one that announces itself as the
// window-manager specifications ask (a live _NET_SUPPORTING_WM_CHECK window, or an owner of
// the WM_Sn selection).
bool windowManagerRuns(Display* display);

// The frame that the window manager says it would draw round a fixed-size top-level window
// of this client size, asked for with _NET_REQUEST_FRAME_EXTENTS on a window that is never
// mapped; nothing when it does not offer to tell or has not told within a quarter of a second.
std::optional<FrameExtents> requestedFrameExtents(Display* display, ClientSize client);

// The frame round a mapped top-level window: its _NET_FRAME_EXTENTS, or else the distance
// to the edges of the window that the window manager put it in; zero without either.
FrameExtents frameExtentsOf(Display* display, Window window);

// Where the window's client area is on the screen.
ScreenPoint clientPositionOf(Display* display, Window window);

}  // namespace pelorin
