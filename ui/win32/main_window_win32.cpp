// The keyboard window on Win32: the window class, the buttons and their font, the Tab and
// Shift+Tab accelerators, and a window procedure that queues Click and Close events.

#include "ui/win32/main_window_win32.h"

#include <commctrl.h>
#include <dbt.h>
#include <tpcshrd.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ui/key_colours.h"
#include "ui/win32/touch_keys_win32.h"
#include "ui/win32_focus_cues.h"
#include "ui/win32_window_identifiers.h"
#include "ui/window_geometry.h"

namespace pelorin {
namespace {

constexpr DWORD MainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x00CA0000
// Full-screen: no caption and no frame; Alt+F4 and the taskbar's close still send WM_CLOSE.
constexpr DWORD FullScreenWindowStyle = WS_POPUP;
// The strip takes no focus and is no tab stop: Tab walks the keys alone.
constexpr DWORD StripStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD KeyButtonStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON;
constexpr int CreationX = 20;
constexpr int CreationY = 20;
constexpr wchar_t KeyFontFace[] = L"Arial Rounded MT Bold";

static_assert(MainWindowStyle == 0x00CA0000);
static_assert(KeyButtonStyle == 0x50030000);

// wchar_t is the UTF-16 code unit on Windows.
std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

ScreenColour screenColour(COLORREF colour) {
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}
COLORREF colorRef(ScreenColour colour) { return RGB(colour.red, colour.green, colour.blue); }

RECT rectOf(const ScreenArea& area) {
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

bool inside(const ScreenArea& area, LPARAM point) {
    const int x = static_cast<short>(LOWORD(point));
    const int y = static_cast<short>(HIWORD(point));
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

int textWidth(HDC dc, std::u16string_view text) {
    const std::wstring shown = wide(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    return size.cx;
}

// Draws the text from x, centred down the area; returns where it ends.
int drawStripText(HDC dc, std::u16string_view text, int x, const ScreenArea& area,
                  ScreenColour colour) {
    std::wstring shown = wide(text);
    RECT place{x, area.y, area.x + area.width, area.y + area.height};
    SetTextColor(dc, colorRef(colour));
    DrawTextW(dc, shown.data(), static_cast<int>(shown.size()), &place,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    return x + textWidth(dc, text);
}

void fillArea(HDC dc, const RECT& area, ScreenColour colour) {
    HBRUSH brush = CreateSolidBrush(colorRef(colour));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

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

bool Win32MainWindow::open(std::u16string_view title) {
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
    window_ = CreateWindowExW(0, className_.c_str(), wide(title).c_str(), style, CreationX,
                              CreationY, outer.right - outer.left, outer.bottom - outer.top,
                              nullptr, nullptr, platform_.module, this);
    if (window_ == nullptr) {
        UnregisterClassW(className_.c_str(), platform_.module);
        className_.clear();
        return false;
    }

    disablePressAndHold(window_);
    if (fullScreen) {
        coverMonitor();
        stripClassName_ = className_ + L"_Strip";
        WNDCLASSW stripClass{};
        stripClass.lpfnWndProc = stripProcedure;
        stripClass.hInstance = platform_.module;
        stripClass.hCursor = platform_.classCursor;
        stripClass.lpszClassName = stripClassName_.c_str();
        RegisterClassW(&stripClass);
        strip_ = CreateWindowExW(0, stripClassName_.c_str(), L"", StripStyle, 0, 0,
                                 fullScreen_->screen.width, fullScreen_->stripHeight, window_,
                                 nullptr, platform_.module, this);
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
void Win32MainWindow::coverMonitor(std::optional<ClientSize> primarySize) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        monitor.rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        monitor.dwFlags = MONITORINFOF_PRIMARY;
    }
    const RECT& area = monitor.rcMonitor;
    ClientSize size{area.right - area.left, area.bottom - area.top};
    if (primarySize && (monitor.dwFlags & MONITORINFOF_PRIMARY) != 0) size = *primarySize;
    fullScreen_ = fullScreenLayout(size.width, size.height);
    SetWindowPos(window_, nullptr, area.left, area.top, size.width, size.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::placeFullScreen() {
    if (keyFont_ != nullptr) {
        // The buttons take the new font before the old one goes.
        HFONT old = std::exchange(keyFont_, createKeyFont());
        for (const KeyDef& key : KeyLayout) {
            if (HWND button = GetDlgItem(window_, key.id)) {
                SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(keyFont_), FALSE);
            }
        }
        DeleteObject(old);
    }
    for (const KeyDef& unplaced : KeyLayout) {
        if (HWND button = GetDlgItem(window_, unplaced.id)) {
            const KeyDef key = fullScreenKey(unplaced, *fullScreen_);
            MoveWindow(button, key.x, key.y, key.width, key.height, FALSE);
        }
    }
    if (strip_ != nullptr) {
        MoveWindow(strip_, 0, 0, fullScreen_->screen.width, fullScreen_->stripHeight, FALSE);
    }
    InvalidateRect(window_, nullptr, TRUE);
}

bool Win32MainWindow::loadKeyFont() {
    keyFont_ = createKeyFont();
    return keyFont_ != nullptr;
}

HFONT Win32MainWindow::createKeyFont() const {
    const int height = fullScreen_ ? fullScreenKeyFontHeight(platform_.logPixelsY, *fullScreen_)
                                   : keyFontHeight(platform_.logPixelsY);
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, KeyFontFace);
}

void Win32MainWindow::createKeys(std::span<const KeyDef> keys) {
    for (const KeyDef& unplaced : keys) {
        const KeyDef key = fullScreen_ ? fullScreenKey(unplaced, *fullScreen_) : unplaced;
        HWND button = CreateWindowExW(0, L"Button", wide(key.label).c_str(), KeyButtonStyle, key.x,
                                      key.y, key.width, key.height, window_, controlId(key.id),
                                      platform_.module, nullptr);
        // A key whose button cannot be created is left out; the other keys still work.
        if (button == nullptr) continue;
        makeTouchKey(button, events_);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(keyFont_), TRUE);
    }
    // Hidden until the keyboard is used, so that a touched key shows no focus rectangle;
    // Wine starts a window with them shown.
    if (window_ != nullptr) setFocusCues(false);
}

void Win32MainWindow::setKeyLabel(KeyId key, std::u16string_view label) {
    if (HWND button = window_ ? GetDlgItem(window_, key) : nullptr) {
        SetWindowTextW(button, wide(label).c_str());
    }
}

bool Win32MainWindow::labelFits(KeyId key, std::u16string_view label) {
    HWND button = window_ ? GetDlgItem(window_, key) : nullptr;
    if (button == nullptr) return false;
    RECT client{};
    GetClientRect(button, &client);
    HDC dc = GetDC(button);
    const HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    const std::wstring text = wide(label);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, font);
    ReleaseDC(button, dc);
    // Inside the button's edges and the focus rectangle within them.
    const int room = client.right - client.left - 2 * (GetSystemMetrics(SM_CXEDGE) + 2);
    return size.cx <= room;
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

// The platform's user-interface state where it keeps one, and the window's own record, as
// Wine keeps none (its WM_QUERYUISTATE always answers 0).
bool Win32MainWindow::focusRectangleShown(HWND button) const {
    const auto uiState = static_cast<std::uint32_t>(SendMessageW(button, WM_QUERYUISTATE, 0, 0));
    return focusCuesShown_ && (uiState & UISF_HIDEFOCUS) == 0;
}

void Win32MainWindow::setFocusCues(bool shown) {
    if (shown) {
        showFocusCues(window_);
    } else {
        hideFocusCues(window_);
    }
    if (std::exchange(focusCuesShown_, shown) == shown) return;
    if (HWND focus = GetFocus(); focus != nullptr && IsChild(window_, focus)) {
        InvalidateRect(focus, nullptr, TRUE);
    }
}

std::optional<LRESULT> Win32MainWindow::drawKeyLook(const NMCUSTOMDRAW& draw) const {
    const auto found = looks_.find(static_cast<KeyId>(draw.hdr.idFrom));
    if (found == looks_.end()) {
        // The button draws a key in the Normal look itself, its focus rectangle only when asked.
        const bool focused = (draw.uItemState & CDIS_FOCUS) != 0;
        if (draw.dwDrawStage == CDDS_PREPAINT && focused &&
            !focusRectangleShown(draw.hdr.hwndFrom)) {
            return CDRF_SKIPPOSTPAINT;
        }
        return std::nullopt;
    }
    // The button asks before it erases (comctl32 6) or before it paints: the first question
    // gets the whole key.
    if (draw.dwDrawStage != CDDS_PREERASE && draw.dwDrawStage != CDDS_PREPAINT) {
        return std::nullopt;
    }
    const bool lit = found->second == KeyLook::Lit;
    const bool pausing = found->second == KeyLook::CallingPause;
    const bool pressed = lit || (draw.uItemState & CDIS_SELECTED) != 0;
    HWND button = draw.hdr.hwndFrom;
    HDC dc = draw.hdc;
    RECT frame = draw.rc;
    RECT content = frame;
    // The window's colour, which is also a normal key's face.
    const ScreenColour windowColour = screenColour(GetSysColor(COLOR_BTNFACE));
    const LitColours litLook = litColours(windowColour);
    const LitColours pauseLook = callingPauseColours(windowColour);
    if (found->second == KeyLook::Inactive) {
        // Flat in the window's colour, pressed or not, as a touch sends nothing.
        FillRect(dc, &frame, GetSysColorBrush(COLOR_BTNFACE));
        InflateRect(&content, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
    } else if (HTHEME theme = OpenThemeData(button, L"Button")) {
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
    // Lit: the lit colours (key_colours.h) beside the face of a normal key, clearly seen on a
    // touch screen; calling, in its pause: the pause's.
    if (lit || pausing) {
        SetDCBrushColor(dc, colorRef(lit ? litLook.face : pauseLook.face));
        FillRect(dc, &content, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    wchar_t label[64] = {};
    GetWindowTextW(button, label, 64);
    const HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(
        dc, colorRef(lit       ? litLook.label
                     : pausing ? pauseLook.label
                               : inactiveLabelColour(windowColour,
                                                     screenColour(GetSysColor(COLOR_GRAYTEXT)))));
    RECT text = frame;
    DrawTextW(dc, label, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, font);
    if ((draw.uItemState & CDIS_FOCUS) != 0 && focusRectangleShown(button)) {
        InflateRect(&content, -1, -1);
        DrawFocusRect(dc, &content);
    }
    return CDRF_SKIPDEFAULT;
}

void Win32MainWindow::setTitle(std::u16string_view title) {
    if (window_ != nullptr) SetWindowTextW(window_, wide(title).c_str());
}

void Win32MainWindow::showStrip(const StatusStrip& strip) {
    if (strip_ == nullptr || std::exchange(shownStrip_, strip) == strip) return;
    InvalidateRect(strip_, nullptr, FALSE);
}

void Win32MainWindow::paintStrip(HWND strip) {
    PAINTSTRUCT paint;
    HDC target = BeginPaint(strip, &paint);
    RECT client{};
    GetClientRect(strip, &client);
    // Drawn off the screen first, so that a redraw once a character does not flicker.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    fillArea(dc, client, StripGround);

    const StripParts parts = stripParts(*fullScreen_);
    HBRUSH lamp = CreateSolidBrush(colorRef(lampColour(shownStrip_.lamp)));
    const HGDIOBJ oldBrush = SelectObject(dc, lamp);
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const RECT lampArea = rectOf(parts.lamp);
    Ellipse(dc, lampArea.left, lampArea.top, lampArea.right + 1, lampArea.bottom + 1);
    SelectObject(dc, oldBrush);
    DeleteObject(lamp);

    const HGDIOBJ oldFont = SelectObject(dc, keyFont_);
    SetBkMode(dc, TRANSPARENT);
    const ScreenArea& text = parts.text;
    int left = drawStripText(dc, shownStrip_.words, text.x, text, StripText);
    if (!shownStrip_.calling.empty()) {
        left += -fullScreenKeyFontHeight(platform_.logPixelsY, *fullScreen_);  // a gap
        left = drawStripText(dc, shownStrip_.calling, left, text, StripText);
    }
    if (!shownStrip_.sending.empty()) {
        left += -fullScreenKeyFontHeight(platform_.logPixelsY, *fullScreen_);  // a gap
        const SendingLine line = fittedSendingLine(
            shownStrip_.sending, text.x + text.width - left,
            [dc](std::u16string_view characters) { return textWidth(dc, characters); });
        left = drawStripText(dc, joined(line.keyed), left, text, StripKeyedText);
        if (!line.current.empty()) {
            const RECT face{left, text.y + text.height / 8, left + textWidth(dc, line.current),
                            text.y + text.height - text.height / 8};
            fillArea(dc, face, StripMarkFace);
            left = drawStripText(dc, line.current, left, text, StripMarkText);
        }
        drawStripText(dc, joined(line.ahead), left, text, StripText);
    }
    SelectObject(dc, oldFont);

    // The close mark: a frame with a cross, filling up from the bottom while held.
    const ScreenArea& mark = parts.closeMark;
    const int inset = mark.width / 8;
    const int filled = (mark.height - 2 * inset) * shownStrip_.closeMarkFill / CloseMarkFillSteps;
    if (filled > 0) {
        fillArea(dc,
                 {mark.x + inset, mark.y + mark.height - inset - filled,
                  mark.x + mark.width - inset, mark.y + mark.height - inset},
                 StripCloseFill);
    }
    HPEN pen = CreatePen(PS_SOLID, std::max(1, mark.width / 16), colorRef(StripText));
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, mark.x + inset, mark.y + inset, mark.x + mark.width - inset,
              mark.y + mark.height - inset);
    const int cross = mark.width / 3;
    MoveToEx(dc, mark.x + cross, mark.y + cross, nullptr);
    LineTo(dc, mark.x + mark.width - cross, mark.y + mark.height - cross);
    MoveToEx(dc, mark.x + mark.width - cross, mark.y + cross, nullptr);
    LineTo(dc, mark.x + cross, mark.y + mark.height - cross);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(strip, &paint);
}

LRESULT CALLBACK Win32MainWindow::stripProcedure(HWND strip, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(strip, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(strip, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(strip, message, wParam, lParam);
    return self->handleStripMessage(strip, message, wParam, lParam);
}

LRESULT Win32MainWindow::handleStripMessage(HWND strip, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    const ScreenArea mark = fullScreen_ ? stripParts(*fullScreen_).closeMark : ScreenArea{};
    // Let go, or the touch left the mark: the hold ends.
    const auto letGo = [this] {
        if (std::exchange(closeMarkHeld_, false)) events_.push(CloseMarkReleasedEvent);
    };
    switch (message) {
    case WM_PAINT: paintStrip(strip); return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers it all
    case WM_LBUTTONDOWN:
        if (inside(mark, lParam) && !closeMarkHeld_) {
            closeMarkHeld_ = true;
            SetCapture(strip);
            events_.push(CloseMarkPressedEvent);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (closeMarkHeld_ && !inside(mark, lParam)) {
            letGo();
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONUP:
        letGo();
        ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED: letGo(); return 0;
    // A touch held on the strip is no press-and-hold gesture (a right click once let go), so
    // the close mark sees it as held from the start.
    case WM_TABLET_QUERYSYSTEMGESTURESTATUS: return TABLET_DISABLE_PRESSANDHOLD;
    default: return DefWindowProcW(strip, message, wParam, lParam);
    }
}

void Win32MainWindow::destroy() {
    if (window_ != nullptr) {
        forgetPressAndHold(window_);
        DestroyWindow(window_);  // with the buttons and the strip
        window_ = nullptr;
        strip_ = nullptr;
        rememberedFocus_ = nullptr;
        looks_.clear();
    }
    if (!stripClassName_.empty()) {
        UnregisterClassW(stripClassName_.c_str(), platform_.module);
        stripClassName_.clear();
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
    if (active && modifierKeyHeld()) setFocusCues(true);
    if (active && TranslateAcceleratorW(window_, accelerators_, &message) != 0) {
        setFocusCues(true);  // Tab or Shift+Tab moved the focus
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
            setFocusCues(false);
        } else if (rememberedFocus_ != nullptr) {
            SetFocus(rememberedFocus_);
        }
        events_.push(IgnoredEvent);
        return 1;
    case WM_DISPLAYCHANGE:
        // The screen's size changed (another resolution, a rotated panel): the full-screen
        // window covers it again, laid out for it.
        if (fullScreen_) {
            const FullScreenLayout before = *fullScreen_;
            coverMonitor(ClientSize{LOWORD(lParam), HIWORD(lParam)});
            if (*fullScreen_ != before) placeFullScreen();
        }
        break;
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
