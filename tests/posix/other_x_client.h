#pragma once

// Another program on the test's X display, as a window manager, a panel or a task bar would
// look at the keyboard window and talk to it: its own connection, apart from FLTK's.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin::testing {

struct Rectangle {
    int x, y, width, height;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
        return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
    }
};

// One image of a window's _NET_WM_ICON: ARGB pixels, row by row.
struct IconImage {
    int width, height;
    std::vector<std::uint32_t> argb;
};

class OtherClient {
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    ::Display* display() const { return display_; }

    // Where the window's client area is on the screen.
    Rectangle clientArea(Window window);
    // The window with the frame that a window manager put round it: the top-level window
    // below the root that holds it (the window itself without a window manager).
    Rectangle framedArea(Window window);
    // The root's _NET_WORKAREA for the first desktop, or the whole screen without it.
    Rectangle workArea();

    std::string title(Window window);
    // WM_CLASS: the instance name and the class name.
    std::vector<std::string> windowClass(Window window);
    std::vector<IconImage> icons(Window window);
    // The functions field of _MOTIF_WM_HINTS: with its bit 0 set, the functions that the
    // window manager is to leave out.
    std::optional<long> motifFunctions(Window window);
    XSizeHints sizeHints(Window window);

    // The close request of a window manager's close button: WM_DELETE_WINDOW.
    void requestClose(Window window);

    // A panel along the bottom of the screen that keeps its height free of other windows
    // (a dock with a strut), mapped until this client closes.
    void addBottomPanel(int height);
    // Takes an atom out of the root's _NET_SUPPORTED, as if the window manager had not
    // offered it.
    void withdrawSupport(const char* atom);

    // Waits until the window manager announces itself on the root (at most a few seconds).
    bool waitForWindowManager();
    // Waits until the root's work area is no longer the whole screen (at most a few seconds).
    bool waitForWorkAreaChange();

private:
    std::vector<long> longs(Window window, const char* name, Atom type);
    std::vector<unsigned char> bytes(Window window, const char* name, Atom type);
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    ::Display* display_;
};

}  // namespace pelorin::testing
