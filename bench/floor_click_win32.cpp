// The floor of the click benchmark: a window with one push button where the keyboard has
// its "Q", which writes the byte 'Q' to the port named on the command line (e.g. COM2)
// when it is clicked.
#include "bench/floor_window_win32.h"
#include "ui/key_layout.h"

namespace {

constexpr pelorin::KeyDef Key = *pelorin::findKey(12);  // "Q"
constexpr int ButtonId = Key.id;

struct Floor {
    HANDLE port = INVALID_HANDLE_VALUE;
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* floor = reinterpret_cast<Floor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == ButtonId && HIWORD(wParam) == BN_CLICKED && floor != nullptr) {
            const char byte = 'Q';
            DWORD written = 0;
            WriteFile(floor->port, &byte, 1, &written, nullptr);
            return 0;
        }
        break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    Floor floor;
    wchar_t device[64] = L"\\\\.\\";
    lstrcpynW(device + 4, commandLine, 59);
    floor.port =
        CreateFileW(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    HWND window = openFloorWindow(instance, L"Floor click", windowProcedure, &floor);
    CreateWindowExW(0, L"Button", L"Q", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, Key.x,
                    Key.y, Key.width, Key.height, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(ButtonId)), instance, nullptr);
    runFloorMessageLoop();
    CloseHandle(floor.port);
    return 0;
}
