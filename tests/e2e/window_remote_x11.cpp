// Acts on the program's main window from another X client, as a window manager does, for the
// end-to-end scenarios of the Linux build:
//   x-window-remote close WINDOW_ID   sends the window WM_DELETE_WINDOW, as a close button does
// Exits with 0 when it did so, 1 when the display cannot be opened, 2 on a usage error.

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "close") != 0) return 2;
    const Window window = std::strtoul(argv[2], nullptr, 0);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);  // waits until the server has taken the request
    return 0;
}
