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
    // opens on, with the strip across its top and the keys filling the rest
    // (full_screen_layout.h); WM_DISPLAYCHANGE lays both out again for the new size.
    explicit Win32MainWindow(Win32WindowPlatform& platform, WindowMode mode = WindowMode::Framed)
        : platform_(platform), mode_(mode) {}
    ~Win32MainWindow() override { destroy(); }
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    bool open(std::u16string_view title) override;
    bool loadKeyFont() override;
    void createKeys(std::span<const KeyDef> keys) override;
    void setKeyLabel(KeyId key, std::u16string_view label) override;
    bool labelFits(KeyId key, std::u16string_view label) override;
    void destroy() override;
    WindowEvent waitEvent(std::optional<std::chrono::microseconds> timeout) override;
    void showKeyLooks(std::span<const ShownKeyLook> looks) override;
    void showStrip(const StatusStrip& strip) override;
    bool hasStrip() const override { return mode_ == WindowMode::FullScreen; }
    void setTitle(std::u16string_view title) override;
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
    static LRESULT CALLBACK stripProcedure(HWND strip, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleStripMessage(HWND strip, UINT message, WPARAM wParam, LPARAM lParam);
    void paintStrip(HWND strip);
    void centreOnScreen();
    // The monitor that the window is on: its area, with the size given where it is the
    // primary one (WM_DISPLAYCHANGE's), and the window made to cover it.
    void coverMonitor(std::optional<ClientSize> primarySize = std::nullopt);
    // Full-screen: the keys, their font and the strip placed for the layout.
    void placeFullScreen();
    HFONT createKeyFont() const;
    void moveFocus(FocusCommand command);
    // Shows or hides the focus cues (focus rectangle, underlines), in the platform's
    // user-interface state and in the window's own record of it.
    void setFocusCues(bool shown);
    bool focusRectangleShown(HWND button) const;
    // Draws a key in a look of its own (key_look.h) at the first stage of its custom drawing;
    // for a key in the Normal look, which the button draws itself, at most leaves out its
    // focus rectangle while the cues are hidden.
    std::optional<LRESULT> drawKeyLook(const NMCUSTOMDRAW& draw) const;

    Win32WindowPlatform& platform_;
    WindowMode mode_;
    std::optional<FullScreenLayout> fullScreen_;  // set by a full-screen open
    std::wstring className_;                      // empty while no class is registered
    std::wstring stripClassName_;                 // full-screen: the strip's class
    HWND strip_ = nullptr;
    StatusStrip shownStrip_;
    bool closeMarkHeld_ = false;
    HWND window_ = nullptr;
    HACCEL accelerators_ = nullptr;
    HFONT keyFont_ = nullptr;
    HWND rememberedFocus_ = nullptr;
    bool focusCuesShown_ = true;  // as Wine starts a window; hidden once its keys are made
    std::function<void()> sessionEnd_;
    std::map<KeyId, KeyLook> looks_;  // the keys whose look is not Normal
    std::vector<HANDLE> watched_;
    WindowEventQueue events_;
};

}  // namespace pelorin
