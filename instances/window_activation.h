#pragma once

// The window of another running instance of the program, as a start that defers to it sees
// it: found, then brought to the front. A seam, so that the start's decision is tested on a
// fake; the platform files talk to the window system.

#include <cstdint>
#include <optional>
#include <span>

namespace pelorin {

// A top-level window of the window system: an X window id, or a Win32 window handle as a
// number. 0 is no window.
using InstanceWindow = std::uint64_t;

class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    // The window of a running instance: the first of the announced windows (oldest first)
    // that is still one of the program's, or where the platform announces none (Win32), the
    // oldest instance's window that it finds by its class and title. Nothing while none shows.
    virtual std::optional<InstanceWindow> find(std::span<const InstanceWindow> announced) = 0;
    // Brings the window to the front and gives it the keyboard focus, as far as the window
    // system lets another program do so; false when the request could not be made.
    virtual bool activate(InstanceWindow window) = 0;
};

}  // namespace pelorin
