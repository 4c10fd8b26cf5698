#pragma once

// What both floor programs do: a window of the keyboard's size and style, and the loop.
#include <windows.h>

// Registers the class, creates the window with `parameter` as its creation parameter and
// shows it.
inline HWND openFloorWindow(HINSTANCE instance, const wchar_t* title, WNDPROC procedure,
                            void* parameter) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = L"FloorWindow";
    RegisterClassW(&windowClass);

    constexpr DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, 810, 330};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    HWND window = CreateWindowExW(0, L"FloorWindow", title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, instance, parameter);
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

// Until WM_QUIT.
inline void runFloorMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
