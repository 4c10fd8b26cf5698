// The keyboard window on FLTK 1.3. FLTK's own keyboard handling differs from the Windows
// push buttons' and is replaced here: the arrow keys do not move the focus, Escape does not
// close the window, the Space bar clicks on release, and no key is focused until Tab or a
// touch focuses one.

#include "ui/main_window_fltk.h"

#include <unistd.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "ui/fltk_label.h"
#include "ui/focus_order.h"
#include "ui/window_geometry.h"
#include "ui/x_display_fltk.h"

namespace pelorin {
namespace {

constexpr Fl_Font KeyFont = FL_FREE_FONT;
// FLTK keeps the pointer, so the name has static storage. The leading space asks for the
// regular style; the font system substitutes its nearest face where this one is missing.
constexpr char KeyFontName[] = " Arial Rounded MT Bold";

// The vertical resolution of the primary screen in dots per inch, as the X server reports it.
int screenDpiY() {
    float horizontal = 0.0f;
    float vertical = 0.0f;
    Fl::screen_dpi(horizontal, vertical, 0);
    if (!(vertical >= 1.0f && vertical < 10000.0f)) return FallbackLogPixelsY;
    return static_cast<int>(std::lround(vertical));
}

}  // namespace

class FltkMainWindow::KeyboardWindow final : public Fl_Double_Window {
public:
    class KeyButton;

    KeyboardWindow(int x, int y, WindowEventQueue& events)
        : Fl_Double_Window(x, y, ClientWidth, ClientHeight), events_(events) {
        end();
        size_range(ClientWidth, ClientHeight, ClientWidth, ClientHeight);  // fixed size
        callback(closeRequested, &events_);
    }

    KeyButton* button(KeyId key) const;
    void addKey(const KeyDef& key, int fontSize);

    int handle(int event) override;

    void rememberFocus(KeyButton* key) { rememberedFocus_ = key; }
    void pushEvent(const WindowEvent& event) { events_.push(event); }

private:
    static void closeRequested(Fl_Widget*, void* events) {
        // Only the window manager's close request: FLTK also calls this for Escape.
        if (Fl::event() == FL_CLOSE) static_cast<WindowEventQueue*>(events)->push(CloseEvent);
    }

    void handleKey(int key, int state) {
        const bool alt = (state & FL_ALT) != 0;
        if (key == FL_Tab && (state & (FL_CTRL | FL_ALT | FL_META)) == 0) {
            moveFocus((state & FL_SHIFT) != 0 ? FocusCommand::FocusPrevious
                                              : FocusCommand::FocusNext);
        } else if (key == FL_F + 4 && alt) {
            events_.push(CloseEvent);  // as the window menu's Close on Windows
        }
    }

    void moveFocus(FocusCommand command) {
        std::vector<Fl_Widget*> candidates;
        for (int i = 0; i < children(); ++i) {
            Fl_Widget* key = child(i);
            if (key->visible() && key->active() && key->visible_focus()) candidates.push_back(key);
        }
        Fl_Widget* focus = Fl::focus();
        const std::optional<Fl_Widget*> current =
            focus != nullptr && focus != this && contains(focus) ? std::optional(focus)
                                                                 : std::nullopt;
        if (std::optional<Fl_Widget*> target =
                focusTarget<Fl_Widget*>(command, candidates, current)) {
            (*target)->take_focus();
        }
    }

    WindowEventQueue& events_;
    KeyButton* rememberedFocus_ = nullptr;
};

class FltkMainWindow::KeyboardWindow::KeyButton final : public Fl_Button {
public:
    KeyButton(const KeyDef& key, int fontSize, KeyboardWindow& window)
        : Fl_Button(key.x, key.y, key.width, key.height), key_(key.id), window_(window) {
        copy_label(fltkLabel(key.label).c_str());
        if (fontSize > 0) {
            labelfont(KeyFont);
            labelsize(fontSize);
        }
        callback(pressed, this);
    }

    KeyId key() const { return key_; }

    int handle(int event) override {
        switch (event) {
        case FL_KEYBOARD:
            if (!isSpaceBar()) return 0;
            // Down while the bar is down; the keyboard's repeats change nothing.
            spaceDown_ = true;
            value(1);
            return 1;
        case FL_KEYUP:
            if (!spaceDown_ || Fl::event_key() != ' ') return 0;
            spaceDown_ = false;
            value(0);
            do_callback();
            return 1;
        case FL_UNFOCUS:
            // Losing the focus with the bar down presses nothing; leaving the window keeps
            // this key for its return.
            if (spaceDown_) {
                spaceDown_ = false;
                value(0);
            }
            if (!window_.contains(Fl::focus())) window_.rememberFocus(this);
            return Fl_Button::handle(event);
        case FL_SHORTCUT:
            return 0;  // no key presses a button, not even a label's "&"
        default:
            return Fl_Button::handle(event);
        }
    }

private:
    static bool isSpaceBar() {
        return Fl::event_key() == ' ' && (Fl::event_state() & (FL_ALT | FL_META)) == 0;
    }

    static void pressed(Fl_Widget*, void* self) {
        auto* button = static_cast<KeyButton*>(self);
        button->window_.pushEvent(clickEvent(button->key_));
    }

    KeyId key_;
    KeyboardWindow& window_;
    bool spaceDown_ = false;
};

int FltkMainWindow::KeyboardWindow::handle(int event) {
    switch (event) {
    case FL_KEYBOARD:
    case FL_SHORTCUT:
        // Every key that reaches the window, none of FLTK's own navigation or closing.
        handleKey(Fl::event_key(), Fl::event_state());
        return 1;
    case FL_FOCUS:
        // Activated: the key that had the focus when the window was left gets it back.
        if (KeyButton* remembered = std::exchange(rememberedFocus_, nullptr)) {
            remembered->take_focus();
        }
        return 1;
    default:
        return Fl_Double_Window::handle(event);
    }
}

FltkMainWindow::KeyboardWindow::KeyButton* FltkMainWindow::KeyboardWindow::button(
    KeyId key) const {
    for (int i = 0; i < children(); ++i) {
        if (auto* button = dynamic_cast<KeyButton*>(child(i)); button && button->key() == key) {
            return button;
        }
    }
    return nullptr;
}

void FltkMainWindow::KeyboardWindow::addKey(const KeyDef& key, int fontSize) {
    add(new KeyButton(key, fontSize, *this));  // the window owns and deletes its buttons
}

FltkMainWindow::FltkMainWindow() = default;
FltkMainWindow::~FltkMainWindow() {
    if (closeDescriptor_ >= 0) Fl::remove_fd(closeDescriptor_);
    destroy();
}

bool FltkMainWindow::open(std::u16string_view portName) {
    if (!connectXDisplay()) return false;
    int screenX = 0;
    int screenY = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    Fl::screen_xywh(screenX, screenY, screenWidth, screenHeight, 0);
    // X tells the frame's size only once the window is shown, so the client area is centred.
    const ScreenPoint position =
        centredPosition(screenWidth, screenHeight, ClientWidth, ClientHeight);
    window_ = std::make_unique<KeyboardWindow>(screenX + position.x, screenY + position.y,
                                               events_);
    window_->copy_label(fltkLabel(windowTitle(portName)).c_str());
    window_->show();
    return true;
}

bool FltkMainWindow::loadKeyFont() {
    Fl::set_font(KeyFont, KeyFontName);
    const int dpi = fl_display != nullptr ? screenDpiY() : FallbackLogPixelsY;
    keyFontSize_ = -keyFontHeight(dpi);  // FLTK's sizes are character heights in pixels
    return true;
}

void FltkMainWindow::createKeys(std::span<const KeyDef> keys) {
    if (!window_) return;
    for (const KeyDef& key : keys) window_->addKey(key, keyFontSize_);
    window_->redraw();
}

void FltkMainWindow::setKeyLabel(KeyId key, std::u16string_view label) {
    if (KeyboardWindow::KeyButton* button = window_ ? window_->button(key) : nullptr) {
        button->copy_label(fltkLabel(label).c_str());
    }
}

void FltkMainWindow::destroy() {
    if (!window_) return;
    // Without the display the X calls of this return at once (x_display_fltk.cpp).
    window_.reset();  // the window with its buttons
    if (!xDisplayLost()) Fl::flush();
}

WindowEvent FltkMainWindow::waitEvent() {
    if (std::optional<WindowEvent> queued = events_.pop()) return *queued;
    if (xDisplayLost()) return DisplayLostEvent;
    // Fl::wait() returns 0 at once when no window is shown.
    if (!window_ || Fl::wait() == 0) return xDisplayLost() ? DisplayLostEvent : CloseEvent;
    if (xDisplayLost()) return DisplayLostEvent;
    return events_.pop().value_or(IgnoredEvent);
}

void FltkMainWindow::closeWhenReadable(int descriptor) {
    if (closeDescriptor_ >= 0) Fl::remove_fd(closeDescriptor_);
    closeDescriptor_ = descriptor;
    Fl::add_fd(
        descriptor, FL_READ,
        [](int readable, void* events) {
            char drained[64];
            while (read(readable, drained, sizeof drained) > 0) {
            }
            static_cast<WindowEventQueue*>(events)->push(CloseEvent);
        },
        &events_);
}

}  // namespace pelorin
