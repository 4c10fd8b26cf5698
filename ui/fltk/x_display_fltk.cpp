// The X display of the FLTK window, and what its loss does: Xlib calls the I/O error handler
// and then the exit handler, which by default ends the process (FLTK's handler would already
// have ended it, through Fl::fatal). Both are replaced here, and the exit handler returns:
// Xlib then marks the connection broken, and the window reports the loss to the event loop.

#include "ui/fltk/x_display_fltk.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xresource.h>

namespace pelorin {
namespace {

// FLTK holds one display for the whole process (fl_display), so its loss is the process's.
bool displayLost = false;

int noteLoss(Display*) {
    displayLost = true;
    return 0;  // not read: Xlib goes on to the exit handler
}

void keepRunning(Display*, void*) { displayLost = true; }

}  // namespace

bool connectXDisplay() {
    if (fl_display != nullptr) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    fl_open_display(display);  // sets FLTK's error handlers, so these two follow it
    XSetIOErrorHandler(noteLoss);
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
    return true;
}

_XDisplay* xDisplay() { return fl_display; }

std::string xDisplayName() { return XDisplayName(nullptr); }

std::optional<std::string> xftDpiResource() {
    const char* resources = fl_display != nullptr ? XResourceManagerString(fl_display) : nullptr;
    if (resources == nullptr) return std::nullopt;
    XrmInitialize();
    const XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return std::nullopt;
    char* type = nullptr;
    XrmValue value{};
    std::optional<std::string> dpi;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        dpi = std::string(value.addr);
    }
    XrmDestroyDatabase(database);
    return dpi;
}

bool xDisplayLost() { return displayLost; }

}  // namespace pelorin
