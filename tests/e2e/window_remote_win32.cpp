// Acts on the program's main window from another process, as other programs on the desktop
// do, for the end-to-end scenarios:
//   window-remote close TITLE        posts WM_CLOSE to the top-level window titled TITLE
//   window-remote label TITLE KEYID  prints the label of that window's key button (UTF-8)
//   window-remote endsession TITLE   sends it WM_ENDSESSION (the session ends, logoff) and,
//                                    once the window has answered, ends the window's process
//                                    with exit code 99, as Windows may then
//   window-remote message TITLE      prints the text of the message box titled TITLE (UTF-8)
//                                    and answers it with OK
//   window-remote foreground         prints the title of the foreground window (UTF-8)
//   window-remote displaychange TITLE WIDTH HEIGHT
//                                    posts it WM_DISPLAYCHANGE for a screen of that size, as
//                                    Windows tells a change of the screen's resolution (Wine
//                                    tells its windows of none)
// Exits with 0 when it did so, 1 when there is no such window or key, 2 on a usage error.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

int printUtf8(const std::wstring& text) {
    std::string bytes(static_cast<std::size_t>(text.size()) * 4 + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                           nullptr);
    bytes.resize(static_cast<std::size_t>(length));
    bytes += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"foreground") {
        HWND foreground = GetForegroundWindow();
        if (foreground == nullptr) return 1;
        wchar_t title[256] = {};
        GetWindowTextW(foreground, title, 256);
        return printUtf8(title);
    }
    if (argc < 3) return 2;
    const std::wstring command = argv[1];
    HWND window = FindWindowW(nullptr, argv[2]);
    if (window == nullptr) return 1;

    if (command == L"close" && argc == 3) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == L"displaychange" && argc == 5) {
        const auto width = static_cast<WORD>(std::wcstoul(argv[3], nullptr, 10));
        const auto height = static_cast<WORD>(std::wcstoul(argv[4], nullptr, 10));
        return PostMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height)) ? 0 : 1;
    }
    if (command == L"endsession" && argc == 3) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
        if (process == nullptr) return 1;
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        const BOOL ended = TerminateProcess(process, 99);
        CloseHandle(process);
        return ended ? 0 : 1;
    }
    if (command == L"message" && argc == 3) {
        // A message box's text is the static control that it numbers 0xFFFF.
        wchar_t text[4096] = {};
        if (GetDlgItemTextW(window, 0xFFFF, text, 4096) == 0) return 1;
        printUtf8(text);
        return PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)))
                   ? 0
                   : 1;
    }
    if (command == L"label" && argc == 4) {
        HWND key = GetDlgItem(window, static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
        if (key == nullptr) return 1;
        wchar_t label[64] = {};
        GetWindowTextW(key, label, 64);
        return printUtf8(label);
    }
    return 2;
}
