#pragma once

// The keyboard window on Win32 (USER32, GDI32, common controls 6): a top-level window of
// push buttons, its window procedure, and the message loop that waitEvent runs.

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/focus_order.h"
#include "ui/full_screen_layout.h"
#include "ui/main_window.h"
#include "ui/window_event_queue.h"
#include "ui/window_geometry.h"

namespace pelorin {

// What the window layer prepares once at start-up, before any window exists.
struct Win32WindowPlatform {
    HINSTANCE module = nullptr;
    HICON classIcon = nullptr;
    HCURSOR classCursor = nullptr;
    int logPixelsY = FallbackLogPixelsY;
    unsigned nextWindowNumber = 1;  // makes each window's class name unique in the process
};

// Initialises the common controls, reads the display's vertical resolution and loads the
// class icon and cursor.
Win32WindowPlatform prepareWindowPlatform(HINSTANCE module);

class Win32MainWindow final : public MainWindow {
public:
    // Full-screen, the window is a popup (no caption, no frame) that covers the monitor it
    // opens on, the keys and their font scaled to fill it (full_screen_layout.h).
    explicit Win32MainWindow(Win32WindowPlatform& platform, WindowMode mode = WindowMode::Framed)
        : platform_(platform), mode_(mode) {}
    ~Win32MainWindow() override { destroy(); }
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    bool open(std::u16string_view portName) override;
    bool loadKeyFont() override;
    void createKeys(std::span<const KeyDef> keys) override;
    void setKeyLabel(KeyId key, std::u16string_view label) override;
    void destroy() override;
    WindowEvent waitEvent(std::optional<std::chrono::microseconds> timeout) override;
    void showKeyLooks(std::span<const ShownKeyLook> looks) override;
    void setTitle(std::u16string_view portText) override;
    // A Win32 port has no descriptor: a kept port is watched by its handle.
    void watchReadable(int) override {}
    void unwatchReadable(int) override {}
    // The handles that waitEvent waits on beside the messages, at most MAXIMUM_WAIT_OBJECTS - 1.
    void watchSignalled(void* handle) override;
    void unwatchSignalled(void* handle) override;
    // Run by WM_ENDSESSION when the session ends, before the window answers it.
    void onSessionEnd(std::function<void()> action) override { sessionEnd_ = std::move(action); }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void centreOnScreen();
    void coverMonitor();
    void moveFocus(FocusCommand command);
    // Draws a key in a look of its own (key_look.h) at the first stage of its custom drawing;
    // nothing for a key in the Normal look, which the button draws itself.
    std::optional<LRESULT> drawKeyLook(const NMCUSTOMDRAW& draw) const;

    Win32WindowPlatform& platform_;
    WindowMode mode_;
    std::optional<FullScreenLayout> fullScreen_;  // set by a full-screen open
    std::wstring className_;                      // empty while no class is registered
    HWND window_ = nullptr;
    HACCEL accelerators_ = nullptr;
    HFONT keyFont_ = nullptr;
    HWND rememberedFocus_ = nullptr;
    std::function<void()> sessionEnd_;
    std::map<KeyId, KeyLook> looks_;  // the keys whose look is not Normal
    std::vector<HANDLE> watched_;
    WindowEventQueue events_;
};

}  // namespace pelorin
