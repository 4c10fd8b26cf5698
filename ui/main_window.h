#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ui/key_layout.h"
#include "ui/key_look.h"
#include "ui/status_strip.h"
#include "ui/window_event.h"

namespace pelorin {

// The touch keyboard window as the program's start-up, event loop and shutdown see it.
// Failures are absorbed: a window, font or button that cannot be created leaves the rest
// working, and the results of open and loadKeyFont only say whether the step succeeded.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    // Creates the window with the title, centred on the screen, and shows it.
    virtual bool open(std::u16string_view title) = 0;
    // Creates the font of the key labels.
    virtual bool loadKeyFont() = 0;
    // Creates one push button per key, in the given order, labelled in the key font.
    virtual void createKeys(std::span<const KeyDef> keys) = 0;
    // Replaces the label of a key's button; does nothing for a key without a button.
    virtual void setKeyLabel(KeyId key, std::u16string_view label) = 0;
    // Destroys the window with its buttons, then the key font.
    virtual void destroy() = 0;
    // Blocks until something happens, but no longer than the time-out where one is given:
    // returns the oldest queued event, or handles one platform message and returns an Ignored
    // event; an Ignored event too when the time-out has passed.
    virtual WindowEvent waitEvent(std::optional<std::chrono::microseconds> timeout) = 0;
    // Draws each of the keys in its new look; the other keys keep theirs. A key without a
    // button is left out.
    virtual void showKeyLooks(std::span<const ShownKeyLook> looks) = 0;
    // Shows the strip across the top of a full-screen window; a framed window has none and
    // ignores it. A full-screen window gives CloseMarkPressed and CloseMarkReleased for its
    // close mark, which takes no focus and is not among the keys that Tab walks.
    virtual void showStrip(const StatusStrip& strip) = 0;
    // Whether the window has that strip: only then is it worth a wake-up of the event loop.
    virtual bool hasStrip() const = 0;
    // Gives the window another title.
    virtual void setTitle(std::u16string_view title) = 0;
    // From now on waitEvent also ends (with an Ignored event) whenever the descriptor has
    // bytes to read, which the caller reads; until unwatchReadable. The descriptor must not
    // block. A platform whose ports have no descriptors (Win32) is never given one.
    virtual void watchReadable(int descriptor) = 0;
    virtual void unwatchReadable(int descriptor) = 0;
    // From now on waitEvent also ends (with an Ignored event) whenever the waitable handle is
    // signalled (Win32: a HANDLE, such as a change notification's), which the caller then
    // resets; until unwatchSignalled. A platform whose waits take descriptors (POSIX) is never
    // given one.
    virtual void watchSignalled(void* handle) = 0;
    virtual void unwatchSignalled(void* handle) = 0;
    // The action to run when the platform ends the session under the window (Windows:
    // WM_ENDSESSION), which may end the process as soon as the window has answered: the
    // window runs it before it answers. No event follows. A platform without such an end
    // keeps nothing.
    virtual void onSessionEnd(std::function<void()> action) = 0;
};

}  // namespace pelorin
