#pragma once

#include "ui/key_layout.h"

namespace pelorin {

enum class WindowEventKind {
    Ignored,            // something happened to the window that the event loop has no use for
    Click,              // a key was pressed
    Close,              // the operator asked to close the window
    DisplayLost,        // the display went away with the window on it
    CloseMarkPressed,   // the full-screen panel's close mark is touched
    CloseMarkReleased,  // and let go, or the touch has left it
};

// What the window hands to the event loop, one at a time.
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Ignored;
    KeyId key = 0;  // the key pressed, for a Click

    friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

constexpr WindowEvent clickEvent(KeyId key) { return {WindowEventKind::Click, key}; }
inline constexpr WindowEvent CloseEvent{WindowEventKind::Close, 0};
inline constexpr WindowEvent IgnoredEvent{WindowEventKind::Ignored, 0};
inline constexpr WindowEvent DisplayLostEvent{WindowEventKind::DisplayLost, 0};
inline constexpr WindowEvent CloseMarkPressedEvent{WindowEventKind::CloseMarkPressed, 0};
inline constexpr WindowEvent CloseMarkReleasedEvent{WindowEventKind::CloseMarkReleased, 0};

}  // namespace pelorin
