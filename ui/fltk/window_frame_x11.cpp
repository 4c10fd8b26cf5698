#include "ui/fltk/window_frame_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace pelorin {
namespace {

constexpr std::chrono::milliseconds FrameRequestPatience{250};

int ignoreError(Display*, XErrorEvent*) { return 0; }

// Windows named by another client may be gone by the time they are asked about: their
// errors are expected, and not reported as FLTK's handler would.
class ExpectedErrors {
public:
    explicit ExpectedErrors(Display* display) : display_(display) {
        XSync(display_, False);
        previous_ = XSetErrorHandler(ignoreError);
    }
    ~ExpectedErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ExpectedErrors(const ExpectedErrors&) = delete;
    ExpectedErrors& operator=(const ExpectedErrors&) = delete;

private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A property of 32-bit items (Xlib hands them out as longs); empty when it is missing.
std::vector<long> longs(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &left, &value) == Success &&
        value != nullptr) {
        if (format == 32) {
            const auto* first = reinterpret_cast<const long*>(value);
            items.assign(first, first + count);
        }
        XFree(value);
    }
    return items;
}

std::optional<FrameExtents> netFrameExtents(Display* display, Window window) {
    const std::vector<long> sides =
        longs(display, window, atom(display, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
    if (sides.size() != 4) return std::nullopt;
    return FrameExtents{static_cast<std::int32_t>(sides[0]), static_cast<std::int32_t>(sides[1]),
                        static_cast<std::int32_t>(sides[2]), static_cast<std::int32_t>(sides[3])};
}

bool supported(Display* display, const char* name) {
    const Window root = DefaultRootWindow(display);
    const auto wanted = static_cast<long>(atom(display, name));
    for (long item : longs(display, root, atom(display, "_NET_SUPPORTED"), XA_ATOM)) {
        if (item == wanted) return true;
    }
    return false;
}

// The stand-in is described as the keyboard window is, since a window manager draws a
// different frame round a window that cannot be resized.
Window fixedSizeStandIn(Display* display, ClientSize client) {
    const Window standIn = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                               static_cast<unsigned>(client.width),
                                               static_cast<unsigned>(client.height), 0, 0, 0);
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = client.width;
    size->min_height = size->max_height = client.height;
    XSetWMNormalHints(display, standIn, size);
    XFree(size);
    // All functions but resizing and maximising, as FLTK asks for a fixed-size window.
    const std::array<long, 5> motif{1, 1 | 2 | 16, 0, 0, 0};
    const Atom motifHints = atom(display, "_MOTIF_WM_HINTS");
    XChangeProperty(display, standIn, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif.data()), 5);
    XSelectInput(display, standIn, PropertyChangeMask);
    return standIn;
}

}  // namespace

bool windowManagerRuns(Display* display) {
    const Window root = DefaultRootWindow(display);
    const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    if (XGetSelectionOwner(display, atom(display, selection.c_str())) != 0) return true;

    const std::vector<long> announced = longs(display, root, check, XA_WINDOW);
    if (announced.size() != 1) return false;
    const auto checkWindow = static_cast<Window>(announced[0]);
    // A window manager that has gone may leave the root's property behind, but not the
    // window that the property names, which names itself.
    const ExpectedErrors gone(display);
    const std::vector<long> confirmed = longs(display, checkWindow, check, XA_WINDOW);
    return confirmed.size() == 1 && static_cast<Window>(confirmed[0]) == checkWindow;
}

std::optional<FrameExtents> requestedFrameExtents(Display* display, ClientSize client) {
    if (!supported(display, "_NET_REQUEST_FRAME_EXTENTS")) return std::nullopt;
    const Window standIn = fixedSizeStandIn(display, client);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = standIn;
    request.xclient.message_type = atom(display, "_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);

    // Only the stand-in's events are taken from the queue; the rest stay there for FLTK.
    const Atom extents = atom(display, "_NET_FRAME_EXTENTS");
    const auto deadline = std::chrono::steady_clock::now() + FrameRequestPatience;
    std::optional<FrameExtents> frame;
    for (;;) {
        XEvent event;
        bool told = false;
        while (XCheckTypedWindowEvent(display, standIn, PropertyNotify, &event)) {
            if (event.xproperty.atom == extents) told = true;
        }
        if (told) {
            frame = netFrameExtents(display, standIn);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
    XDestroyWindow(display, standIn);
    return frame;
}

FrameExtents frameExtentsOf(Display* display, Window window) {
    if (std::optional<FrameExtents> told = netFrameExtents(display, window)) return *told;

    // A window manager that does not tell puts the window into a frame window of its own:
    // the top-level window below the root that holds it.
    const Window root = DefaultRootWindow(display);
    Window topLevel = window;
    for (;;) {
        Window parent = 0;
        Window rootReturned = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, topLevel, &rootReturned, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        topLevel = parent;
    }
    if (topLevel == window) return {};

    XWindowAttributes outer{};
    XWindowAttributes inner{};
    XGetWindowAttributes(display, topLevel, &outer);
    XGetWindowAttributes(display, window, &inner);
    const ScreenPoint client = clientPositionOf(display, window);
    return {client.x - outer.x, outer.x + outer.width - (client.x + inner.width),
            client.y - outer.y, outer.y + outer.height - (client.y + inner.height)};
}

ScreenPoint clientPositionOf(Display* display, Window window) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

}  // namespace pelorin
