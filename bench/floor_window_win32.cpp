// The floor of the start-up benchmark: a Win32 program that only opens a window of the
// keyboard's size and waits until it is closed.
#include "bench/floor_window_win32.h"

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    openFloorWindow(instance, L"Floor window", windowProcedure, nullptr);
    runFloorMessageLoop();
    return 0;
}
