#pragma once

#include <deque>
#include <optional>

#include "ui/window_event.h"

namespace pelorin {

// The events a window has produced and not yet handed out, oldest first; no fixed size.
class WindowEventQueue {
public:
    void push(const WindowEvent& event);
    // The oldest event, removed from the queue; nothing when the queue is empty.
    std::optional<WindowEvent> pop();
    bool empty() const { return events_.empty(); }

private:
    std::deque<WindowEvent> events_;
};

}  // namespace pelorin
