#pragma once

// Another instance's keyboard window on an X display: known by its WM_CLASS, and brought to
// the front as the window-manager specifications ask of a program (_NET_ACTIVE_WINDOW sent
// to the root window), or, on a display without a window manager, raised and given the
// focus directly. Xlib only.

#include <X11/Xlib.h>

#include <optional>
#include <span>

#include "instances/window_activation.h"

namespace pelorin {

class X11WindowActivation final : public WindowActivation {
public:
    // The display stays the caller's and must outlive this.
    explicit X11WindowActivation(Display* display) : display_(display) {}

    // The first announced window that still exists and is a keyboard window of the program.
    std::optional<InstanceWindow> find(std::span<const InstanceWindow> announced) override;
    bool activate(InstanceWindow window) override;

private:
    bool isKeyboardWindow(Window window);

    Display* display_;
};

}  // namespace pelorin
