/*
 * Looks at windows over its own X connection and acts on them the way a window manager or panel
 * would. Property reads other than the size hints go through bytes, which fetches the raw value,
 * and mostly on through longs, so a missing property shows as an empty container, not as an error.
 * Requests that change something end with XSync: the server has processed them on return, but a
 * window manager may react later. The waiting methods cover that gap by polling through waitUntil,
 * with false for a timeout.
 */
#include "tests/posix/other_x_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>

namespace pelorin::testing {
namespace {

// Tries the condition up to 250 times with 20 ms after each failure, so 5 s of sleep in all; time
// spent inside the condition comes on top.
bool waitUntil(const auto& condition) {
    for (int i = 0; i < 250; ++i) {
        if (condition()) return true;
        usleep(20'000);
    }
    return false;
}

}  // namespace

// The pointer is null when the display cannot be opened, and the other methods use it unchecked,
// so test display() first.
OtherClient::OtherClient() : display_(XOpenDisplay(nullptr)) {}

OtherClient::~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Rectangle OtherClient::clientArea(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is a frame once a manager has
    // reparented the window, so the window's own origin is translated to the root instead.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

Rectangle OtherClient::framedArea(Window window) {
    const Window root = DefaultRootWindow(display_);
    Window topLevel = window;
    for (;;) {
        Window parent = 0;
        Window rootReturned = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // Climbs one parent at a time until the parent is the root. A parent of 0 means that the
        // window was the root itself.
        if (XQueryTree(display_, topLevel, &rootReturned, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        topLevel = parent;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, topLevel, &attributes);
    const int border = attributes.border_width;
    // X leaves the border out of the width, while x and y already mark its outer corner: 300 wide
    // with a border of 1 gives 302.
    return {attributes.x, attributes.y, attributes.width + 2 * border,
            attributes.height + 2 * border};
}

Rectangle OtherClient::workArea() {
    const std::vector<long> area = longs(DefaultRootWindow(display_), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() >= 4) {
        return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                static_cast<int>(area[3])};
    }
    return {0, 0, DisplayWidth(display_, DefaultScreen(display_)),
            DisplayHeight(display_, DefaultScreen(display_))};
}

std::string OtherClient::title(Window window) {
    const std::vector<unsigned char> text =
        bytes(window, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
    return {text.begin(), text.end()};
}

std::vector<std::string> OtherClient::windowClass(Window window) {
    std::vector<std::string> names;
    std::string name;
    // Each name ends with a zero byte: a, 0, B, 0 gives "a" and "B". Text after the last zero is
    // dropped.
    for (unsigned char c : bytes(window, "WM_CLASS", XA_STRING)) {
        if (c == 0) {
            names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(c);
        }
    }
    return names;
}

std::vector<IconImage> OtherClient::icons(Window window) {
    const std::vector<long> data = longs(window, "_NET_WM_ICON", XA_CARDINAL);
    std::vector<IconImage> images;
    // Images follow each other as width, height, pixels. With 2, 2, four pixels, 1, 1 the first
    // image ends before index 6; the second would need a ninth item where there are eight, so the
    // first is returned alone.
    for (std::size_t at = 0; at + 2 <= data.size();) {
        IconImage image{static_cast<int>(data[at]), static_cast<int>(data[at + 1]), {}};
        const std::size_t count = static_cast<std::size_t>(image.width * image.height);
        at += 2;
        if (at + count > data.size()) break;
        for (std::size_t i = 0; i < count; ++i) {
            image.argb.push_back(static_cast<std::uint32_t>(data[at + i]));
        }
        at += count;
        images.push_back(std::move(image));
    }
    return images;
}

std::optional<long> OtherClient::motifFunctions(Window window) {
    const std::vector<long> fields = longs(window, "_MOTIF_WM_HINTS", AnyPropertyType);
    // Bit 0 of the flags in fields[0] says whether the functions field counts: flags of 2 give
    // nullopt, flags of 3 give fields[1].
    if (fields.size() < 2 || (fields[0] & 1) == 0) return std::nullopt;
    return fields[1];
}

XSizeHints OtherClient::sizeHints(Window window) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display_, window, &hints, &supplied);
    return hints;
}

void OtherClient::requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void OtherClient::addBottomPanel(int height) {
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen);
    const int top = DisplayHeight(display_, screen) - height;
    const Window panel = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, top,
                                             static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, 0);
    const long dock = static_cast<long>(atom("_NET_WM_WINDOW_TYPE_DOCK"));
    XChangeProperty(display_, panel, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each side's strut
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    // On a screen 1280 wide, a height of 40 sets item 3 to 40 and the bottom span to 0 through
    // 1279, the last pixel column.
    XChangeProperty(display_, panel, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(display_, panel, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XSizeHints* place = XAllocSizeHints();
    place->flags = USPosition | PPosition;  // where it asked to be, not where a manager puts it
    place->x = 0;
    place->y = top;
    XSetWMNormalHints(display_, panel, place);
    XFree(place);
    XMapWindow(display_, panel);
    XSync(display_, False);
}

void OtherClient::withdrawSupport(const char* name) {
    const Window root = DefaultRootWindow(display_);
    std::vector<long> supported = longs(root, "_NET_SUPPORTED", XA_ATOM);
    std::erase(supported, static_cast<long>(atom(name)));
    XChangeProperty(display_, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported.data()),
                    static_cast<int>(supported.size()));
    XSync(display_, False);
}

bool OtherClient::waitForWindowManager() {
    const Window root = DefaultRootWindow(display_);
    if (!waitUntil([&] { return !longs(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); })) {
        return false;
    }
    // It announces itself before it manages windows, and a window mapped meanwhile may stay
    // unmanaged: running once it frames a probe, a new one every tenth of a second.
    return waitUntil([&] {
        const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display_, probe);
        bool framed = false;
        for (int i = 0; i < 5 && !framed; ++i) {
            usleep(20'000);
            Window rootReturned = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            // A running manager reparents the probe into a frame, so a parent other than the root
            // shows it at work.
            if (XQueryTree(display_, probe, &rootReturned, &parent, &children, &count) != 0) {
                framed = parent != root;
            }
            if (children != nullptr) XFree(children);
        }
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        return framed;
    });
}

bool OtherClient::waitForWorkAreaChange() {
    const int screen = DefaultScreen(display_);
    const Rectangle whole{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    // workArea falls back to the whole screen, so a property not yet set counts as unchanged.
    return waitUntil([&] { return workArea() != whole; });
}

std::vector<long> OtherClient::longs(Window window, const char* name, Atom type) {
    const std::vector<unsigned char> value = bytes(window, name, type);
    std::vector<long> items(value.size() / sizeof(long));
    if (!items.empty()) std::memcpy(items.data(), value.data(), items.size() * sizeof(long));
    return items;
}

// The property's value as Xlib hands it out (32-bit items as longs), empty if none.
std::vector<unsigned char> OtherClient::bytes(Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    std::vector<unsigned char> result;
    // The length is in 32-bit units, so up to 4 MiB is read. A property of another type than the
    // one asked for comes back with a count of 0 and gives an empty result.
    if (XGetWindowProperty(display_, window, atom(name), 0, 1 << 20, False, type, &actualType,
                           &format, &count, &left, &value) != Success ||
        value == nullptr) {
        return result;
    }
    // A long is 8 bytes on 64-bit Linux, so four 32-bit items take 32 bytes there, not 16.
    const std::size_t itemSize = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
    result.assign(value, value + count * itemSize);
    XFree(value);
    return result;
}

}  // namespace pelorin::testing
