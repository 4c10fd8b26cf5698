#pragma once

// The X display that the FLTK window shows on: connected at start-up before any port is
// touched, and watched for its loss, which Xlib and FLTK would answer by ending the process
// at once (and so without the keyer's host close).

#include <optional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace pelorin {

// Connects to the display that $DISPLAY names and hands it to FLTK, unless FLTK has one
// already. False when it does not open.
bool connectXDisplay();

// The display once connected (FLTK's), else null.
_XDisplay* xDisplay();

// The name under which Xlib looks for the display: $DISPLAY, or its default when unset.
std::string xDisplayName();

// The X resource Xft.dpi as the server's resource manager string holds it (xrdb, which the
// desktops feed with their scale setting), or nothing where it is not set. Neither the
// server's own resolution nor any file (~/.Xdefaults) is read.
std::optional<std::string> xftDpiResource();

// True once the connection to the X server has broken. From then on every Xlib call on it
// returns without sending or waiting, so the program can still run its shutdown.
bool xDisplayLost();

}  // namespace pelorin
