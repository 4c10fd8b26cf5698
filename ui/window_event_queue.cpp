/*
 * Appends events at the back and takes them from the front.
 */
#include "ui/window_event_queue.h"

namespace pelorin {

void WindowEventQueue::push(const WindowEvent& event) { events_.push_back(event); }

std::optional<WindowEvent> WindowEventQueue::pop() {
    if (events_.empty()) return std::nullopt;
    // Copied first, since pop_front destroys the front element.
    const WindowEvent oldest = events_.front();
    events_.pop_front();
    return oldest;
}

}  // namespace pelorin
