#include "instances/window_activation_win32.h"

#include <windows.h>

#include <string>

#include "ui/win32_window_identifiers.h"

namespace pelorin {
namespace {

// When the process that shows the window started; the latest time where it cannot be told.
ULONGLONG processStart(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    ULONGLONG start = ~0ULL;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return start;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        start = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    CloseHandle(process);
    return start;
}

bool titledAsKeyboard(HWND window, std::u16string_view titlePrefix) {
    const std::wstring prefix(titlePrefix.begin(), titlePrefix.end());
    // Room for the prefix alone: a longer title comes cut to its length.
    std::wstring title(prefix.size() + 1, L'\0');
    const int length = GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
    title.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return title == prefix;
}

}  // namespace

std::optional<InstanceWindow> Win32WindowActivation::find(std::span<const InstanceWindow>) {
    // The program's one window is the first of its process, so its class is numbered 1.
    const std::u16string name = windowClassName(1);
    const std::wstring className(name.begin(), name.end());
    const DWORD ownProcess = GetCurrentProcessId();
    HWND oldest = nullptr;
    ULONGLONG oldestStart = 0;
    for (HWND window = FindWindowExW(nullptr, nullptr, className.c_str(), nullptr);
         window != nullptr; window = FindWindowExW(nullptr, window, className.c_str(), nullptr)) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        if (processId == ownProcess || !IsWindowVisible(window) ||
            !titledAsKeyboard(window, titlePrefix_)) {
            continue;
        }
        const ULONGLONG start = processStart(window);
        if (oldest == nullptr || start < oldestStart) {
            oldest = window;
            oldestStart = start;
        }
    }
    if (oldest == nullptr) return std::nullopt;
    return static_cast<InstanceWindow>(reinterpret_cast<UINT_PTR>(oldest));
}

bool Win32WindowActivation::activate(InstanceWindow id) {
    const auto window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(id));
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    return SetForegroundWindow(window) != 0;
}

}  // namespace pelorin
