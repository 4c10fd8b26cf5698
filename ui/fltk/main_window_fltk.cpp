// The keyboard window on FLTK 1.3. FLTK's own keyboard handling differs from the Windows
// push buttons' and is replaced here: the arrow keys do not move the focus, Escape does not
// close the window, the Space bar clicks on release, no key is focused until Tab or a touch
// focuses one, and the focus box follows Windows' focus cues. The window is drawn at the
// desktop's scale and placed with the frame that the window manager gives it; full-screen, it
// asks the window manager to show it so, or covers the screen by itself where none runs.

#include "ui/fltk/main_window_fltk.h"

#include <unistd.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "res/window_icon.h"
#include "ui/fltk/fltk_colour.h"
#include "ui/fltk/window_frame_x11.h"
#include "ui/fltk/x_display_fltk.h"
#include "ui/fltk_label_text.h"
#include "ui/focus_order.h"
#include "ui/key_colours.h"
#include "ui/window_geometry.h"

namespace pelorin {
namespace {

constexpr Fl_Font KeyFont = FL_FREE_FONT;
// FLTK keeps the pointer, so the name has static storage. The leading space asks for the
// regular style; the font system substitutes its nearest face where this one is missing.
constexpr char KeyFontName[] = " Arial Rounded MT Bold";
// WM_CLASS: the instance name is this, the class name FLTK's capitalised form of it; the
// desktop entry's StartupWMClass names it.
constexpr char WindowClassName[] = "pelorin-touch";
// The full-screen window that follows the screen's size: FLTK's event handlers take no data,
// and a process has one such window.
FltkMainWindow* screenFollower = nullptr;
// The modifiers that show the focus cues, as Ctrl, Shift and Alt do on Windows.
constexpr int CueModifiers = FL_CTRL | FL_SHIFT | FL_ALT;

bool isCueModifierKey(int key) {
    return key == FL_Shift_L || key == FL_Shift_R || key == FL_Control_L || key == FL_Control_R ||
           key == FL_Alt_L || key == FL_Alt_R;
}

// The frame that the window will get: none without a window manager, else the one that the
// window manager says it will draw, or a generous estimate when it does not say.
FrameExtents expectedFrame(Display* display, int dpi) {
    if (!windowManagerRuns(display)) return {};
    return requestedFrameExtents(display, {ClientWidth, ClientHeight})
        .value_or(estimatedFrame(dpi));
}

void setIcon(Fl_Window& window) {
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    std::vector<const Fl_RGB_Image*> pointers;
    for (const WindowIconImage& image : windowIconImages()) {
        images.push_back(std::make_unique<Fl_RGB_Image>(image.pixels, image.size, image.size, 4));
        pointers.push_back(images.back().get());
    }
    window.icons(pointers.data(), static_cast<int>(pointers.size()));  // the window copies them
}

// Whether the label fits inside the key's box, on one line, in the font set now.
bool fitsKey(const Fl_Widget& key, const char* label) {
    int width = 0;  // 0: measured on one line
    int height = 0;
    fl_measure(label, width, height);
    return width <= key.w() - Fl::box_dw(key.box()) && height <= key.h() - Fl::box_dh(key.box());
}

}  // namespace

class FltkMainWindow::KeyboardWindow final : public Fl_Double_Window {
public:
    class KeyButton;

    KeyboardWindow(ScreenPoint position, ClientSize client, ScreenArea workArea,
                   WindowEventQueue& events)
        : Fl_Double_Window(position.x, position.y, client.width, client.height),
          workArea_(workArea),
          events_(events) {
        end();
        size_range(client.width, client.height, client.width, client.height);  // fixed size
        callback(closeRequested, &events_);
        xclass(WindowClassName);
        setIcon(*this);
        Fl::add_system_handler(mapped, this);
    }

    // Before show, with the window at its screen's place and size already: a window manager
    // is asked for the full-screen state (_NET_WM_STATE_FULLSCREEN: no frame, above the
    // panels). Without one, nothing frames or moves the window, which then stays a normal
    // one, titled (FLTK's own full screen would make it an untitled override-redirect window
    // there). The keys stay where they are put, whatever size the window is given.
    void fillScreen(bool windowManager) {
        centredWithFrame_ = true;  // no frame to centre with
        resizable(nullptr);
        if (windowManager)
            fullscreen();
        else
            border(0);
    }
    ~KeyboardWindow() override { Fl::remove_system_handler(mapped); }
    KeyboardWindow(const KeyboardWindow&) = delete;
    KeyboardWindow& operator=(const KeyboardWindow&) = delete;

    KeyButton* button(KeyId key) const;
    void addKey(const KeyDef& key, int fontSize);
    // Covers the screen area with a window of that fixed size.
    void cover(const ScreenArea& screen) {
        size_range(screen.width, screen.height, screen.width, screen.height);
        resize(screen.x, screen.y, screen.width, screen.height);
    }
    // Sets every key's font size to the largest up to wanted at which all labels fit.
    void fitLabels(int wanted);

    int handle(int event) override;

    void rememberFocus(KeyButton* key) { rememberedFocus_ = key; }
    void pushEvent(const WindowEvent& event) { events_.push(event); }
    bool focusCuesShown() const { return focusCuesShown_; }

private:
    static int mapped(void* event, void* self) {
        const auto* x = static_cast<const XEvent*>(event);
        auto* window = static_cast<KeyboardWindow*>(self);
        if (x->type == MapNotify && window->shown() && x->xmap.window == fl_xid(window)) {
            window->centreWithFrame();
        }
        return 0;  // FLTK handles the event as well
    }

    // Once mapped, the window's real frame is known: the framed window is centred in the work
    // area with it (a move only when the frame differs from the one expected at opening).
    void centreWithFrame() {
        if (std::exchange(centredWithFrame_, true)) return;
        const Window window = fl_xid(this);
        const ScreenPoint target =
            centredClientPosition(workArea_, {w(), h()}, frameExtentsOf(fl_display, window));
        if (clientPositionOf(fl_display, window) != target) position(target.x, target.y);
    }

    // Windows' rule for the focus cues: hidden until the keyboard is used while the window is
    // active (Tab, Shift+Tab, or Ctrl, Shift or Alt held), hidden again when it is left.
    void setFocusCues(bool shown) {
        if (std::exchange(focusCuesShown_, shown) == shown) return;
        if (Fl_Widget* focus = Fl::focus(); focus != nullptr && contains(focus)) focus->redraw();
    }

    bool active() const { return contains(Fl::focus()) != 0; }

    static void closeRequested(Fl_Widget*, void* events) {
        // Only the window manager's close request: FLTK also calls this for Escape.
        if (Fl::event() == FL_CLOSE) static_cast<WindowEventQueue*>(events)->push(CloseEvent);
    }

    void handleKey(int key, int state) {
        const bool alt = (state & FL_ALT) != 0;
        if (key == FL_Tab && (state & (FL_CTRL | FL_ALT | FL_META)) == 0) {
            moveFocus((state & FL_SHIFT) != 0 ? FocusCommand::FocusPrevious
                                              : FocusCommand::FocusNext);
            setFocusCues(true);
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

    ScreenArea workArea_;
    WindowEventQueue& events_;
    KeyButton* rememberedFocus_ = nullptr;
    bool centredWithFrame_ = false;
    bool focusCuesShown_ = false;
};

class FltkMainWindow::KeyboardWindow::KeyButton final : public Fl_Button {
public:
    KeyButton(const KeyDef& key, int fontSize, KeyboardWindow& window)
        : Fl_Button(key.x, key.y, key.width, key.height), key_(key.id), window_(window) {
        copy_label(escapedLabel(key.label).c_str());
        if (fontSize > 0) {
            labelfont(KeyFont);
            labelsize(fontSize);
        }
        callback(pressed, this);
    }

    KeyId key() const { return key_; }

    // Fl_Button's drawing, but the focus box only with the cues shown. FLTK's own draws it
    // whenever Fl::visible_focus() is on, and the first question to it (to any Fl::option)
    // reads and rewrites FLTK's preferences files, $HOME/.fltk/fltk.org/fltk.prefs and, for
    // root, /etc/fltk: this program writes no file but its settings file.
    // A lit key is drawn down in the lit colours (key_colours.h), clearly seen on a touch
    // screen, and a calling key in its pause up in the pause's; an inactive one flat in the
    // window's colour with its label in a grey that still reads, so that a panel without a
    // port looks off. It is no deactivated widget: it still takes touches and the focus.
    void draw() override {
        if (look_ == KeyLook::Inactive) {
            drawInactive();
        } else {
            const bool lit = look_ == KeyLook::Lit;
            const bool pausing = look_ == KeyLook::CallingPause;
            const bool down = lit || value() != 0;
            const LitColours colours = pausing ? callingPauseColours(screenColour(color()))
                                               : litColours(screenColour(color()));
            const Fl_Color face = lit       ? flColour(colours.face)
                                  : value() ? selection_color()
                                  : pausing ? flColour(colours.face)
                                            : color();
            draw_box(down ? (down_box() ? down_box() : fl_down(box())) : box(), face);
            draw_backdrop();
            const Fl_Color label = labelcolor();
            if (lit || (pausing && value() == 0)) {
                labelcolor(flColour(colours.label));
            } else if (labeltype() == FL_NORMAL_LABEL && down) {
                labelcolor(fl_contrast(label, face));
            }
            draw_label();
            labelcolor(label);
        }
        if (Fl::focus() == this && window_.focusCuesShown()) drawFocusBox();
    }

    void look(KeyLook look) {
        if (std::exchange(look_, look) != look) redraw();
    }

    // Fl_Button's handling asks Fl::visible_focus() at each touch and focus change (see
    // draw), so the touch, the drag and the release are handled here as a push button does.
    int handle(int event) override {
        switch (event) {
        case FL_PUSH:
            // A touched key takes the keyboard focus, as on Windows.
            if (handle(FL_FOCUS)) Fl::focus(this);
            window_.pushEvent(pointerDownEvent(key_));
            [[fallthrough]];
        case FL_DRAG:
            value(Fl::event_inside(this) ? 1 : 0);  // down while the touch is on the key
            return 1;
        case FL_RELEASE:
            // Released off the key: no press.
            if (value() != 0) {
                value(0);
                do_callback();
            }
            window_.pushEvent(pointerUpEvent(key_));
            return 1;
        case FL_ENTER:
        case FL_LEAVE: return 1;
        case FL_FOCUS: redraw(); return 1;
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
            redraw();
            return 1;
        case FL_SHORTCUT: return 0;  // no key presses a button, not even a label's "&"
        default: return Fl_Widget::handle(event);
        }
    }

private:
    // Flat, pressed or not: a touch sends nothing while no port is open.
    void drawInactive() {
        const Fl_Color face = window_.color();
        draw_box(FL_FLAT_BOX, face);
        const Fl_Color label = labelcolor();
        labelcolor(
            flColour(inactiveLabelColour(screenColour(face), screenColour(fl_inactive(label)))));
        draw_label();
        labelcolor(label);
    }

    // Fl_Widget::draw_focus, which asks Fl::visible_focus() first (see draw).
    void drawFocusBox() const {
        const Fl_Boxtype frame = box();
        int left = x();
        int top = y();
        if (frame == FL_DOWN_BOX || frame == FL_DOWN_FRAME || frame == FL_THIN_DOWN_BOX ||
            frame == FL_THIN_DOWN_FRAME) {
            ++left;
            ++top;
        }
        fl_color(fl_contrast(FL_BLACK, color()));
        fl_line_style(FL_DOT);
        fl_rect(left + Fl::box_dx(frame), top + Fl::box_dy(frame), w() - Fl::box_dw(frame) - 1,
                h() - Fl::box_dh(frame) - 1);
        fl_line_style(FL_SOLID);
    }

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
    KeyLook look_ = KeyLook::Normal;
};

int FltkMainWindow::KeyboardWindow::handle(int event) {
    // Only key and button events carry the modifiers' state; the others may hold a stale one.
    const bool keyEvent = event == FL_KEYBOARD || event == FL_KEYUP || event == FL_SHORTCUT;
    const bool modifierHeld = (Fl::event_state() & CueModifiers) != 0;
    if (active() && ((keyEvent && (modifierHeld || isCueModifierKey(Fl::event_key()))) ||
                     (event == FL_PUSH && modifierHeld))) {
        setFocusCues(true);
    }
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
    case FL_UNFOCUS:
        // Sent to the window whenever a key loses the focus; left only when none takes it.
        if (!active()) setFocusCues(false);
        return Fl_Double_Window::handle(event);
    default: return Fl_Double_Window::handle(event);
    }
}

FltkMainWindow::KeyboardWindow::KeyButton* FltkMainWindow::KeyboardWindow::button(KeyId key) const {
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

void FltkMainWindow::KeyboardWindow::fitLabels(int wanted) {
    const auto fits = [this](std::int32_t size) {
        fl_font(KeyFont, size);
        for (int i = 0; i < children(); ++i) {
            const Fl_Widget* key = dynamic_cast<const KeyButton*>(child(i));
            if (key == nullptr) continue;  // the strip
            if (!fitsKey(*key, key->label())) return false;
        }
        return true;
    };
    const int size = fittedKeyFontSize(wanted, fits);
    for (int i = 0; i < children(); ++i) {
        if (auto* key = dynamic_cast<KeyButton*>(child(i))) key->labelsize(size);
    }
}

FltkMainWindow::FltkMainWindow(WindowMode mode) : mode_(mode) {}
FltkMainWindow::~FltkMainWindow() {
    if (screenFollower == this) {
        Fl::remove_handler(screenChanged);
        screenFollower = nullptr;
    }
    if (closeDescriptor_ >= 0) Fl::remove_fd(closeDescriptor_);
    destroy();
}

bool FltkMainWindow::open(std::u16string_view title) {
    if (!connectXDisplay()) return false;
    // The X server sends the repeats of a held key as further presses alone, not as release
    // and press pairs, which read as separate presses when they reach the program apart.
    XkbSetDetectableAutoRepeat(fl_display, True, nullptr);

    if (mode_ == WindowMode::FullScreen) {
        ScreenArea screen;
        Fl::screen_xywh(screen.x, screen.y, screen.width, screen.height, 0);
        fullScreen_ = fullScreenLayout(screen.width, screen.height);
        scale_ = fullScreen_->font;
        window_ = std::make_unique<KeyboardWindow>(ScreenPoint{screen.x, screen.y},
                                                   ClientSize{screen.width, screen.height}, screen,
                                                   events_);
        window_->fillScreen(windowManagerRuns(fl_display));
        strip_ = new FltkStatusStrip(*fullScreen_,
                                     [this](const WindowEvent& event) { events_.push(event); });
        window_->add(strip_);
        if (screenFollower == nullptr) {
            screenFollower = this;
            Fl::add_handler(screenChanged);
        }
    } else {
        openFramed();
    }
    window_->copy_label(escapedLabel(title).c_str());
    window_->show();
    return true;
}

void FltkMainWindow::openFramed() {
    // The desktop's scale setting, as every other program on the desktop follows it; the X
    // server's own figure (96 on most servers, whatever the screen) says nothing of it.
    const int dpi = desktopDotsPerInch(xftDpiResource());
    ScreenArea workArea;
    Fl::screen_work_area(workArea.x, workArea.y, workArea.width, workArea.height, 0);
    const FrameExtents frame = expectedFrame(fl_display, dpi);
    scale_ = windowScale(dpi, workArea, frame);
    const ClientSize client = scaledClientSize(scale_);
    window_ = std::make_unique<KeyboardWindow>(centredClientPosition(workArea, client, frame),
                                               client, workArea, events_);
}

bool FltkMainWindow::loadKeyFont() {
    Fl::set_font(KeyFont, KeyFontName);
    keyFontSize_ = scaledKeyFontSize(scale_);  // FLTK's sizes are character heights in pixels
    return true;
}

void FltkMainWindow::createKeys(std::span<const KeyDef> keys) {
    if (!window_) return;
    for (const KeyDef& key : keys) {
        window_->addKey(fullScreen_ ? fullScreenKey(key, *fullScreen_) : scaledKey(key, scale_),
                        keyFontSize_);
    }
    if (strip_ != nullptr) {
        window_->add(strip_);  // moved after the keys: they stay the window's first children
        placeFullScreen();
    } else if (keyFontSize_ > 0) {
        window_->fitLabels(keyFontSize_);
    }
    window_->redraw();
}

void FltkMainWindow::placeFullScreen() {
    for (const KeyDef& unplaced : KeyLayout) {
        if (Fl_Widget* button = window_->button(unplaced.id)) {
            const KeyDef key = fullScreenKey(unplaced, *fullScreen_);
            button->resize(key.x, key.y, key.width, key.height);
        }
    }
    if (keyFontSize_ > 0) window_->fitLabels(keyFontSize_);
    strip_->place(*fullScreen_, KeyFont, keyFontSize_);
    window_->redraw();
}

void FltkMainWindow::followScreen() {
    ScreenArea screen;
    Fl::screen_xywh(screen.x, screen.y, screen.width, screen.height, 0);
    const FullScreenLayout layout = fullScreenLayout(screen.width, screen.height);
    if (layout == *fullScreen_) return;
    fullScreen_ = layout;
    scale_ = layout.font;
    if (keyFontSize_ > 0) keyFontSize_ = scaledKeyFontSize(scale_);
    window_->cover(screen);
    placeFullScreen();
}

int FltkMainWindow::screenChanged(int event) {
    if (event != FL_SCREEN_CONFIGURATION_CHANGED || screenFollower == nullptr) return 0;
    if (screenFollower->window_ && screenFollower->strip_ != nullptr) {
        screenFollower->followScreen();
    }
    return 0;  // other handlers may want it too
}

void FltkMainWindow::setKeyLabel(KeyId key, std::u16string_view label) {
    if (KeyboardWindow::KeyButton* button = window_ ? window_->button(key) : nullptr) {
        button->copy_label(escapedLabel(label).c_str());
    }
}

bool FltkMainWindow::labelFits(KeyId key, std::u16string_view label) {
    const KeyboardWindow::KeyButton* button = window_ ? window_->button(key) : nullptr;
    if (button == nullptr) return false;
    fl_font(button->labelfont(), button->labelsize());
    return fitsKey(*button, escapedLabel(label).c_str());
}

void FltkMainWindow::showKeyLooks(std::span<const ShownKeyLook> looks) {
    for (const ShownKeyLook& shown : looks) {
        if (KeyboardWindow::KeyButton* button = window_ ? window_->button(shown.key) : nullptr) {
            button->look(shown.look);
        }
    }
}

void FltkMainWindow::showStrip(const StatusStrip& strip) {
    if (strip_ != nullptr) strip_->setContent(strip);
}

void FltkMainWindow::destroy() {
    if (!window_) return;
    // Without the display the X calls of this return at once (x_display_fltk.cpp).
    window_.reset();  // the window with its buttons and strip
    strip_ = nullptr;
    if (!xDisplayLost()) Fl::flush();
}

WindowEvent FltkMainWindow::waitEvent(std::optional<std::chrono::microseconds> timeout) {
    if (std::optional<WindowEvent> queued = events_.pop()) return *queued;
    if (xDisplayLost()) return DisplayLostEvent;
    const auto nothingShown = [] { return xDisplayLost() ? DisplayLostEvent : CloseEvent; };
    if (!window_) return nothingShown();
    if (timeout) {
        // Unlike Fl::wait(), Fl::wait(seconds) waits whether or not a window is shown.
        if (Fl::first_window() == nullptr) return nothingShown();
        Fl::wait(std::chrono::duration<double>(*timeout).count());
    } else if (Fl::wait() == 0) {  // at once when no window is shown
        return nothingShown();
    }
    if (xDisplayLost()) return DisplayLostEvent;
    return events_.pop().value_or(IgnoredEvent);
}

unsigned long FltkMainWindow::xWindow() const {
    return window_ && window_->shown() ? fl_xid(window_.get()) : 0;
}

void FltkMainWindow::setTitle(std::u16string_view title) {
    if (window_) window_->copy_label(escapedLabel(title).c_str());
}

void FltkMainWindow::watchReadable(int descriptor) {
    // Fl::wait returns once the callback has run; the bytes are the caller's to read.
    Fl::add_fd(
        descriptor, FL_READ, [](int, void*) {}, nullptr);
}

void FltkMainWindow::unwatchReadable(int descriptor) { Fl::remove_fd(descriptor, FL_READ); }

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
