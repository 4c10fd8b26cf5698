#include "instances/window_activation_x11.h"

#include <X11/Xutil.h>

#include <cstring>

#include "ui/fltk/window_frame_x11.h"

namespace pelorin {
namespace {

// The program's keyboard windows carry this instance name in WM_CLASS (main_window_fltk.cpp).
constexpr char KeyboardWindowInstanceName[] = "pelorin-touch";

// The X errors of a window that has gone meanwhile are expected here, and are this file's
// own to note: caught while a trap lives, instead of going to the error handler in place.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        caught = false;
        previous_ = XSetErrorHandler(note);
    }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether a request made since the trap was set failed, once the server has answered.
    bool failed() {
        XSync(display_, False);
        return caught;
    }

private:
    static int note(Display*, XErrorEvent*) {
        caught = true;
        return 0;
    }

    static inline bool caught = false;
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace

std::optional<InstanceWindow> X11WindowActivation::find(std::span<const InstanceWindow> announced) {
    for (const InstanceWindow window : announced) {
        if (isKeyboardWindow(static_cast<Window>(window))) return window;
    }
    return std::nullopt;
}

bool X11WindowActivation::isKeyboardWindow(Window window) {
    ErrorTrap trap(display_);
    XClassHint hint{};
    const bool named = XGetClassHint(display_, window, &hint) != 0;
    const bool ours = named && hint.res_name != nullptr &&
                      std::strcmp(hint.res_name, KeyboardWindowInstanceName) == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return !trap.failed() && ours;
}

bool X11WindowActivation::activate(InstanceWindow id) {
    const auto window = static_cast<Window>(id);
    ErrorTrap trap(display_);
    if (windowManagerRuns(display_)) {
        // The window manager decides: it raises the window, and may de-iconify it or switch
        // to its desktop first.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // the request comes from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display_, window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
    return !trap.failed();
}

}  // namespace pelorin
