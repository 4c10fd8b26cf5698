#pragma once

// The pointer's press on a key's push button, which BN_CLICKED does not tell: a subclass of the
// button queues a PointerDown when the left button (a finger) goes down on it, and a PointerUp
// once it comes up, after the Click that the button's own release gives, or when the button
// loses the mouse without a release. The Space bar presses the button without either.

#include <windows.h>

#include "ui/window_event_queue.h"

namespace pelorin {

// From now until the button is destroyed; the queue must outlive it.
void followKeyPointer(HWND button, WindowEventQueue& events);

}  // namespace pelorin
