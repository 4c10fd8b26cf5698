// The keyboard window on Win32: the window class, the buttons and their font, the Tab and
// Shift+Tab accelerators, and a window procedure that queues Click and Close events.

#include "ui/win32/main_window_win32.h"

#include <commctrl.h>
#include <dbt.h>
#include <tpcshrd.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ui/win32_focus_cues.h"
#include "ui/win32_window_identifiers.h"
#include "ui/window_geometry.h"

namespace pelorin {
namespace {

constexpr DWORD MainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x00CA0000
// Full-screen: no caption and no frame; Alt+F4 and the taskbar's close still send WM_CLOSE.
constexpr DWORD FullScreenWindowStyle = WS_POPUP;
constexpr DWORD KeyButtonStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON;
constexpr int CreationX = 20;
constexpr int CreationY = 20;
constexpr wchar_t KeyFontFace[] = L"Arial Rounded MT Bold";

static_assert(MainWindowStyle == 0x00CA0000);
static_assert(KeyButtonStyle == 0x50030000);

// wchar_t is the UTF-16 code unit on Windows.
std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

HMENU controlId(KeyId key) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(key)); }

bool modifierKeyHeld() {
    return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0;
}

using UiStateDecision = std::optional<std::uint32_t> (*)(std::uint32_t uiState);

void updateFocusCues(HWND window, UiStateDecision decide) {
    const auto state = static_cast<std::uint32_t>(SendMessageW(window, WM_QUERYUISTATE, 0, 0));
    if (std::optional<std::uint32_t> update = decide(state)) {
        SendMessageW(window, WM_UPDATEUISTATE, *update, 0);
    }
}

void showFocusCues(HWND window) { updateFocusCues(window, uiStateUpdateToShowFocusCues); }
void hideFocusCues(HWND window) { updateFocusCues(window, uiStateUpdateToHideFocusCues); }

// The window property by which the tablet service leaves press and hold alone: without it a
// press held on a touch screen becomes a right click, its circle drawn under the finger.
constexpr wchar_t TabletPenServiceProperty[] = L"MicrosoftTabletPenServiceProperty";
constexpr UINT_PTR KeyButtonSubclass = 1;

void disablePressAndHold(HWND window) {
    SetPropW(window, TabletPenServiceProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(TABLET_DISABLE_PRESSANDHOLD)));
}

// A key button without the hot look of a hovered key: a touch screen has no hover, and the
// button's tracking of the pointer (TrackMouseEvent, which Wine carries out by a 10 ms timer
// for as long as the pointer rests on the key) is never started. A press dragged off the key
// and back still lets go of it and takes it again, as the button itself does.
LRESULT CALLBACK keyButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) != 0 && GetCapture() == button) {
            RECT client{};
            GetClientRect(button, &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            SendMessageW(button, BM_SETSTATE, PtInRect(&client, at) ? TRUE : FALSE, 0);
        }
        return 0;
    case WM_TABLET_QUERYSYSTEMGESTURESTATUS: return TABLET_DISABLE_PRESSANDHOLD;
    case WM_NCDESTROY:
        RemovePropW(button, TabletPenServiceProperty);
        RemoveWindowSubclass(button, keyButtonProcedure, KeyButtonSubclass);
        break;
    default: break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

BOOL CALLBACK collectTabStop(HWND child, LPARAM candidates) {
    if (IsWindowEnabled(child) && IsWindowVisible(child) &&
        (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) != 0) {
        reinterpret_cast<std::vector<HWND>*>(candidates)->push_back(child);
    }
    return TRUE;
}

struct ForwardedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

BOOL CALLBACK forwardToChild(HWND child, LPARAM forwarded) {
    const auto& m = *reinterpret_cast<const ForwardedMessage*>(forwarded);
    SendMessageW(child, m.message, m.wParam, m.lParam);
    return TRUE;
}

}  // namespace

Win32WindowPlatform prepareWindowPlatform(HINSTANCE module) {
    Win32WindowPlatform platform;
    platform.module = module;

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    if (HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {
        platform.logPixelsY = GetDeviceCaps(display, LOGPIXELSY);
        DeleteDC(display);
    } else {
        platform.logPixelsY = FallbackLogPixelsY;
    }

    // The executable carries no icon resource, so the class gets the platform's default icon.
    platform.classIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
    platform.classCursor = LoadCursorW(nullptr, IDC_ARROW);
    return platform;
}

bool Win32MainWindow::open(std::u16string_view portName) {
    className_ = wide(windowClassName(platform_.nextWindowNumber++));
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = platform_.module;
    windowClass.hIcon = platform_.classIcon;
    windowClass.hCursor = platform_.classCursor;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = className_.c_str();
    RegisterClassW(&windowClass);

    const bool fullScreen = mode_ == WindowMode::FullScreen;
    const DWORD style = fullScreen ? FullScreenWindowStyle : MainWindowStyle;
    RECT outer{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    window_ = CreateWindowExW(0, className_.c_str(), wide(windowTitle(portName)).c_str(), style,
                              CreationX, CreationY, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, platform_.module, this);
    if (window_ == nullptr) {
        UnregisterClassW(className_.c_str(), platform_.module);
        className_.clear();
        return false;
    }

    disablePressAndHold(window_);
    if (fullScreen) {
        coverMonitor();
    } else {
        centreOnScreen();
    }
    ShowWindow(window_, SW_SHOWNORMAL);

    ACCEL tabKeys[] = {
        {FVIRTKEY | FNOINVERT, VK_TAB, acceleratorIdOf(FocusCommand::FocusNext)},
        {FVIRTKEY | FNOINVERT | FSHIFT, VK_TAB, acceleratorIdOf(FocusCommand::FocusPrevious)},
    };
    accelerators_ = CreateAcceleratorTableW(tabKeys, 2);
    return true;
}

void Win32MainWindow::centreOnScreen() {
    RECT outer{};
    GetWindowRect(window_, &outer);
    const ScreenPoint position =
        centredPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                        outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(window_, nullptr, position.x, position.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The whole monitor that the window opened on, the taskbar's part too; the primary screen
// where the monitor cannot be told.
void Win32MainWindow::coverMonitor() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        monitor.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const RECT& area = monitor.rcMonitor;
    fullScreen_ = fullScreenLayout(area.right - area.left, area.bottom - area.top);
    SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Win32MainWindow::loadKeyFont() {
    const int height = fullScreen_ ? fullScreenKeyFontHeight(platform_.logPixelsY, *fullScreen_)
                                   : keyFontHeight(platform_.logPixelsY);
    keyFont_ = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, KeyFontFace);
    return keyFont_ != nullptr;
}

void Win32MainWindow::createKeys(std::span<const KeyDef> keys) {
    for (const KeyDef& unplaced : keys) {
        const KeyDef key = fullScreen_ ? fullScreenKey(unplaced, *fullScreen_) : unplaced;
        HWND button = CreateWindowExW(0, L"Button", wide(key.label).c_str(), KeyButtonStyle, key.x,
                                      key.y, key.width, key.height, window_, controlId(key.id),
                                      platform_.module, nullptr);
        // A key whose button cannot be created is left out; the other keys still work.
        if (button == nullptr) continue;
        SetWindowSubclass(button, keyButtonProcedure, KeyButtonSubclass, 0);
        disablePressAndHold(button);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(keyFont_), TRUE);
    }
}

void Win32MainWindow::setKeyLabel(KeyId key, std::u16string_view label) {
    if (HWND button = window_ ? GetDlgItem(window_, key) : nullptr) {
        SetWindowTextW(button, wide(label).c_str());
    }
}

void Win32MainWindow::showKeyLooks(std::span<const ShownKeyLook> looks) {
    for (const ShownKeyLook& shown : looks) {
        if (shown.look == KeyLook::Normal) {
            looks_.erase(shown.key);
        } else {
            looks_[shown.key] = shown.look;
        }
        if (HWND button = window_ ? GetDlgItem(window_, shown.key) : nullptr) {
            InvalidateRect(button, nullptr, TRUE);
        }
    }
}

std::optional<LRESULT> Win32MainWindow::drawKeyLook(const NMCUSTOMDRAW& draw) const {
    const auto found = looks_.find(static_cast<KeyId>(draw.hdr.idFrom));
    if (found == looks_.end()) return std::nullopt;
    // The button asks before it erases (comctl32 6) or before it paints: the first question
    // gets the whole key.
    if (draw.dwDrawStage != CDDS_PREERASE && draw.dwDrawStage != CDDS_PREPAINT) {
        return std::nullopt;
    }
    const bool lit = found->second == KeyLook::Lit;
    const bool pressed = lit || (draw.uItemState & CDIS_SELECTED) != 0;
    HWND button = draw.hdr.hwndFrom;
    HDC dc = draw.hdc;
    RECT frame = draw.rc;
    RECT content = frame;
    if (HTHEME theme = OpenThemeData(button, L"Button")) {
        const int state = pressed                               ? PBS_PRESSED
                          : (draw.uItemState & CDIS_HOT) != 0   ? PBS_HOT
                          : (draw.uItemState & CDIS_FOCUS) != 0 ? PBS_DEFAULTED
                                                                : PBS_NORMAL;
        if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state)) {
            DrawThemeParentBackground(button, dc, &frame);
        }
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &frame, nullptr);
        GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, state, &frame, &content);
        CloseThemeData(theme);
    } else {
        DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        InflateRect(&content, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
    }
    // Lit: the selection's colours, clearly seen on a touch screen; inactive: the label in the
    // platform's colour for text that cannot be used.
    if (lit) FillRect(dc, &content, GetSysColorBrush(COLOR_HIGHLIGHT));
    wchar_t label[64] = {};
    GetWindowTextW(button, label, 64);
    const HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT));
    RECT text = frame;
    DrawTextW(dc, label, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, font);
    const auto uiState = static_cast<std::uint32_t>(SendMessageW(button, WM_QUERYUISTATE, 0, 0));
    if ((draw.uItemState & CDIS_FOCUS) != 0 && (uiState & UISF_HIDEFOCUS) == 0) {
        InflateRect(&content, -1, -1);
        DrawFocusRect(dc, &content);
    }
    return CDRF_SKIPDEFAULT;
}

void Win32MainWindow::setTitle(std::u16string_view portText) {
    if (window_ != nullptr) SetWindowTextW(window_, wide(windowTitle(portText)).c_str());
}

void Win32MainWindow::destroy() {
    if (window_ != nullptr) {
        RemovePropW(window_, TabletPenServiceProperty);
        DestroyWindow(window_);
        window_ = nullptr;
        rememberedFocus_ = nullptr;
        looks_.clear();
    }
    if (accelerators_ != nullptr) {
        DestroyAcceleratorTable(accelerators_);
        accelerators_ = nullptr;
    }
    if (!className_.empty()) {
        UnregisterClassW(className_.c_str(), platform_.module);
        className_.clear();
    }
    // Only after the buttons that drew with it are gone.
    if (keyFont_ != nullptr) {
        DeleteObject(keyFont_);
        keyFont_ = nullptr;
    }
}

WindowEvent Win32MainWindow::waitEvent(std::optional<std::chrono::microseconds> timeout) {
    if (std::optional<WindowEvent> queued = events_.pop()) return *queued;

    MSG message;
    if (timeout || !watched_.empty()) {
        DWORD wait = INFINITE;
        if (timeout) {
            // Rounded up, so that the wait never ends before the caller's time has come.
            const auto milliseconds =
                std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
            wait = static_cast<DWORD>(std::clamp<long long>(milliseconds, 0, INFINITE - 1));
        }
        const auto count = static_cast<DWORD>(watched_.size());
        const DWORD woken = MsgWaitForMultipleObjectsEx(count, watched_.data(), wait, QS_ALLINPUT,
                                                        MWMO_INPUTAVAILABLE);
        // The time-out, or a watched handle, which the caller resets.
        if (woken == WAIT_TIMEOUT || woken < WAIT_OBJECT_0 + count) return IgnoredEvent;
        // Nothing when only messages sent to the window came, which this has handled.
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return IgnoredEvent;
        if (message.message == WM_QUIT) return CloseEvent;
    } else if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
        // 0 is WM_QUIT and -1 means no message can ever be fetched: either way waiting is over.
        return CloseEvent;
    }

    const bool active = window_ != nullptr && GetActiveWindow() == window_;
    if (active && modifierKeyHeld()) showFocusCues(window_);
    if (active && TranslateAcceleratorW(window_, accelerators_, &message) != 0) {
        showFocusCues(window_);  // Tab or Shift+Tab moved the focus
    } else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return IgnoredEvent;
}

void Win32MainWindow::watchSignalled(void* handle) {
    if (watched_.size() + 1 < MAXIMUM_WAIT_OBJECTS) watched_.push_back(handle);
}

void Win32MainWindow::unwatchSignalled(void* handle) { std::erase(watched_, handle); }

void Win32MainWindow::moveFocus(FocusCommand command) {
    HWND active = GetActiveWindow();
    if (active == nullptr) return;  // no active window, no candidates
    std::vector<HWND> candidates;
    EnumChildWindows(active, collectTabStop, reinterpret_cast<LPARAM>(&candidates));
    HWND focus = GetFocus();
    const std::optional<HWND> current =
        focus != nullptr && IsChild(active, focus) ? std::optional(focus) : std::nullopt;
    if (std::optional<HWND> target = focusTarget<HWND>(command, candidates, current)) {
        SetFocus(*target);
    }
}

LRESULT CALLBACK Win32MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE find no object yet.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(window, message, wParam, lParam);
}

// Posted to the window itself when a port came or went, only to end a wait for a message.
constexpr UINT PortsChangedMessage = WM_APP + 1;

LRESULT Win32MainWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0) {
            const auto button = reinterpret_cast<HWND>(lParam);
            events_.push(clickEvent(static_cast<KeyId>(GetWindowLongPtrW(button, GWLP_ID))));
            return 0;
        }
        if (HIWORD(wParam) != 0) {
            if (std::optional<FocusCommand> command = focusCommandFromId(LOWORD(wParam))) {
                moveFocus(*command);
            }
            return 0;
        }
        break;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lParam)->code == NM_CUSTOMDRAW) {
            if (std::optional<LRESULT> drawn =
                    drawKeyLook(*reinterpret_cast<const NMCUSTOMDRAW*>(lParam))) {
                return *drawn;
            }
        }
        break;
    case WM_TABLET_QUERYSYSTEMGESTURESTATUS: return TABLET_DISABLE_PRESSANDHOLD;
    case WM_CLOSE:
        // The close request ends the event loop; the window stays until shutdown destroys it.
        events_.push(CloseEvent);
        return 0;
    case WM_ENDSESSION:
        // The session is ending: Windows may end the process as soon as this returns, so
        // the session-end action runs now. It is no close request: the window stays until
        // Windows ends the process.
        if (wParam != FALSE && sessionEnd_) sessionEnd_();
        return 0;
    case WM_DEVICECHANGE:
        // Windows tells every top-level window that a port came or went (a USB adapter
        // plugged in or pulled out). The message is sent, which a blocked GetMessageW handles
        // and waits on: a posted one ends the wait, so that the event loop runs the keyer's
        // pump, whose read finds a removed port gone at once rather than at the next key
        // where the port is polled (a kept port's pending read ends by itself).
        // (Under Wine such a wait ends anyway, and no port change is announced for a
        // pseudo-terminal, so nothing here shows it.)
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
            PostMessageW(window, PortsChangedMessage, 0, 0);
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            rememberedFocus_ = GetFocus();
            hideFocusCues(window);
        } else if (rememberedFocus_ != nullptr) {
            SetFocus(rememberedFocus_);
        }
        events_.push(IgnoredEvent);
        return 1;
    case WM_SYSCOLORCHANGE: {
        ForwardedMessage forwarded{message, wParam, lParam};
        EnumChildWindows(window, forwardToChild, reinterpret_cast<LPARAM>(&forwarded));
        break;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace pelorin
