#pragma once

// What a touch screen asks of the keyboard's windows. Press and hold stays off, for otherwise
// a press held on a touch screen becomes a right click, its circle drawn under the finger. A
// key's push button follows the finger, not a hovering pointer: a subclass of the button
// queues a PointerDown when the left button (a finger) goes down on it, and a PointerUp once
// it comes up, after the Click that the button's own release gives, or when the button loses
// the mouse without a release; the Space bar presses the button without either. The button
// never tracks the pointer for a hot look (TrackMouseEvent, which Wine carries out by a 10 ms
// timer for as long as the pointer rests on the key); a press dragged off the key and back
// still lets go of it and takes it again, as the button itself does.

#include <windows.h>

#include "ui/window_event_queue.h"

namespace pelorin {

// Sets the window property that keeps the tablet service's press and hold off the window.
void disablePressAndHold(HWND window);
// Takes the property away again, before the window is destroyed.
void forgetPressAndHold(HWND window);

// From now until the button is destroyed; the queue must outlive it.
void makeTouchKey(HWND button, WindowEventQueue& events);

}  // namespace pelorin
