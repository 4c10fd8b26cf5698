#pragma once

#include <ostream>

#include "ui/window_event.h"

namespace pelorin {

// Lets GoogleTest show events as "Click 12", "Close", "Ignored" and "DisplayLost" in its
// messages.
inline void PrintTo(const WindowEvent& event, std::ostream* out) {
    switch (event.kind) {
    case WindowEventKind::Click: *out << "Click " << event.key; break;
    case WindowEventKind::Close: *out << "Close"; break;
    case WindowEventKind::Ignored: *out << "Ignored"; break;
    case WindowEventKind::DisplayLost: *out << "DisplayLost"; break;
    case WindowEventKind::CloseMarkPressed: *out << "CloseMarkPressed"; break;
    case WindowEventKind::CloseMarkReleased: *out << "CloseMarkReleased"; break;
    }
}

}  // namespace pelorin
