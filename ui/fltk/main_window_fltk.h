#pragma once

// The keyboard window of the native Linux build, on FLTK 1.3 with X11.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "ui/fltk/status_strip_fltk.h"
#include "ui/full_screen_layout.h"
#include "ui/main_window.h"
#include "ui/window_event_queue.h"
#include "ui/window_scale.h"

namespace pelorin {

// The keyboard window on FLTK 1.3 (X11): one fixed window of push buttons, drawn at the
// desktop's scale (Xft.dpi; window_scale.h) and centred with its frame in the work area. Its
// keyboard works as on Windows: Tab and Shift+Tab walk the keys in KeyId order, the Space bar
// presses the focused key (down while the bar is down, one Click when it is released, however
// long it is held), and every other key does nothing to the buttons; the focus box shows only
// once the keyboard has been used; Alt+F4 and the window manager's close button give a Close
// and leave the window open. Full-screen, it covers the first screen without a frame, with the
// strip across its top (status_strip_fltk.h) and the keys filling the rest
// (full_screen_layout.h); when the screen's size changes (RandR, which FLTK 1.3 follows where
// it can load libXrandr), it covers the new size and lays the strip and the keys out again.
class FltkMainWindow final : public MainWindow {
public:
    explicit FltkMainWindow(WindowMode mode = WindowMode::Framed);
    ~FltkMainWindow() override;
    FltkMainWindow(const FltkMainWindow&) = delete;
    FltkMainWindow& operator=(const FltkMainWindow&) = delete;

    // Connects to the X display first if nothing has (x_display_fltk.h); fails when it
    // cannot be opened (FLTK would end the process instead).
    bool open(std::u16string_view title) override;
    bool loadKeyFont() override;
    void createKeys(std::span<const KeyDef> keys) override;
    void setKeyLabel(KeyId key, std::u16string_view label) override;
    // Once the display is lost, only the program's side is released.
    void destroy() override;
    // Without a window nothing can happen any more, so it gives a Close; without the
    // display, a DisplayLost.
    WindowEvent waitEvent(std::optional<std::chrono::microseconds> timeout) override;
    void showKeyLooks(std::span<const ShownKeyLook> looks) override;
    void showStrip(const StatusStrip& strip) override;
    bool hasStrip() const override { return mode_ == WindowMode::FullScreen; }
    void setTitle(std::u16string_view title) override;
    void watchReadable(int descriptor) override;
    void unwatchReadable(int descriptor) override;
    // X has descriptors for all that is waited on.
    void watchSignalled(void*) override {}
    void unwatchSignalled(void*) override {}
    // X has no end of session of its own: a logout ends the program by a signal, which
    // closeWhenReadable turns into a Close.
    void onSessionEnd(std::function<void()>) override {}

    // The window's X id once open has shown it; 0 before.
    unsigned long xWindow() const;

    // Gives a Close whenever the descriptor has bytes to read, which it reads and drops
    // (the stop signals' pipe). The descriptor must not block, and must stay open while the
    // window is.
    void closeWhenReadable(int descriptor);

private:
    class KeyboardWindow;

    // The window at the desktop's scale, centred with its frame in the work area.
    void openFramed();
    // Full-screen: the strip and the keys placed for the layout, the labels fitted.
    void placeFullScreen();
    // Full-screen: the window made to cover the first screen at its size now, and laid out.
    void followScreen();
    static int screenChanged(int event);

    WindowMode mode_;
    std::unique_ptr<KeyboardWindow> window_;
    WindowScale scale_;                           // set by open
    std::optional<FullScreenLayout> fullScreen_;  // set by a full-screen open
    FltkStatusStrip* strip_ = nullptr;            // full-screen; the window owns it
    int closeDescriptor_ = -1;                    // -1: none watched
    int keyFontSize_ = 0;                         // pixels; 0 until loadKeyFont
    WindowEventQueue events_;
};

}  // namespace pelorin
