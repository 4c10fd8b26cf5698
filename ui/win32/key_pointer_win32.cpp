#include "ui/win32/key_pointer_win32.h"

#include <commctrl.h>

namespace pelorin {
namespace {

struct KeyPointer {
    WindowEventQueue& events;
    bool down = false;       // the left button went down on the key and has not come up
    bool releasing = false;  // in the button's own handling of the release
};

void released(HWND button, KeyPointer& pointer) {
    if (!pointer.down) return;
    pointer.down = false;
    pointer.events.push(pointerUpEvent(static_cast<KeyId>(GetDlgCtrlID(button))));
}

LRESULT CALLBACK keyButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR data) {
    auto& pointer = *reinterpret_cast<KeyPointer*>(data);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second touch (the class has CS_DBLCLKS)
        pointer.down = true;
        pointer.events.push(pointerDownEvent(static_cast<KeyId>(GetDlgCtrlID(button))));
        break;
    case WM_LBUTTONUP: {
        // The button sends BN_CLICKED (the Click) and gives up the mouse in here.
        pointer.releasing = true;
        const LRESULT result = DefSubclassProc(button, message, wParam, lParam);
        pointer.releasing = false;
        released(button, pointer);
        return result;
    }
    case WM_CAPTURECHANGED:
        // The mouse taken away with the button down: no release will come.
        if (!pointer.releasing) released(button, pointer);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(button, keyButtonProcedure, 0);
        delete &pointer;
        return DefSubclassProc(button, message, wParam, lParam);
    default: break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace

void followKeyPointer(HWND button, WindowEventQueue& events) {
    auto* pointer = new KeyPointer{events};
    if (!SetWindowSubclass(button, keyButtonProcedure, 0, reinterpret_cast<DWORD_PTR>(pointer))) {
        delete pointer;
    }
}

}  // namespace pelorin
