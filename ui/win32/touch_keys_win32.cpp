#include "ui/win32/touch_keys_win32.h"

#include <commctrl.h>
#include <tpcshrd.h>
#include <windowsx.h>

namespace pelorin {
namespace {

constexpr wchar_t TabletPenServiceProperty[] = L"MicrosoftTabletPenServiceProperty";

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

LRESULT CALLBACK touchKeyProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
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
    case WM_MOUSEMOVE:
        // Followed only while a press holds the mouse, so that no tracking ever starts.
        if ((wParam & MK_LBUTTON) != 0 && GetCapture() == button) {
            RECT client{};
            GetClientRect(button, &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            SendMessageW(button, BM_SETSTATE, PtInRect(&client, at) ? TRUE : FALSE, 0);
        }
        return 0;
    case WM_TABLET_QUERYSYSTEMGESTURESTATUS: return TABLET_DISABLE_PRESSANDHOLD;
    case WM_NCDESTROY:
        forgetPressAndHold(button);
        RemoveWindowSubclass(button, touchKeyProcedure, 0);
        delete &pointer;
        return DefSubclassProc(button, message, wParam, lParam);
    default: break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace

void disablePressAndHold(HWND window) {
    SetPropW(window, TabletPenServiceProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(TABLET_DISABLE_PRESSANDHOLD)));
}

void forgetPressAndHold(HWND window) { RemovePropW(window, TabletPenServiceProperty); }

void makeTouchKey(HWND button, WindowEventQueue& events) {
    disablePressAndHold(button);
    auto* pointer = new KeyPointer{events};
    if (!SetWindowSubclass(button, touchKeyProcedure, 0, reinterpret_cast<DWORD_PTR>(pointer))) {
        delete pointer;
    }
}

}  // namespace pelorin
