// The FLTK keyboard window (main_window_fltk.cpp) on an X server of the test's own (Xvfb,
// 1366 x 768 at 120 dots per inch). Input comes from xdotool through the XTEST extension, as
// a real keyboard's and mouse's would, and close requests from a second X client.

#include "ui/main_window_fltk.h"

// GoogleTest before Xlib, whose macros (None, Bool) would change GoogleTest's names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/window_event_print.h"
#include "tests/posix/virtual_display.h"
#include "ui/key_layout.h"
#include "ui/window_geometry.h"

// The X and font libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libfontconfig.so\nleak:libXft.so\n";
}

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr int ScreenWidth = 1366;
constexpr int ScreenHeight = 768;
constexpr int ScreenDpi = 120;

::testing::Environment* const Display = ::testing::AddGlobalTestEnvironment(
    new testing::VirtualDisplay(std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) +
                                    "x24",
                                ScreenDpi));

struct Rectangle {
    int x, y, width, height;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
        return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
    }
};

// Another program on the same display, as a window manager would look and ask.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Where the window's client area is on the screen.
    Rectangle clientArea(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    std::string title(Window window) {
        const std::vector<unsigned char> text =
            property(window, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
        return {text.begin(), text.end()};
    }

    // The functions field of _MOTIF_WM_HINTS: with its bit 0 set, the functions that the
    // window manager is to leave out.
    std::optional<long> motifFunctions(Window window) {
        const std::vector<unsigned char> value =
            property(window, "_MOTIF_WM_HINTS", AnyPropertyType);
        std::vector<long> fields(value.size() / sizeof(long));
        std::memcpy(fields.data(), value.data(), fields.size() * sizeof(long));
        if (fields.size() < 2 || (fields[0] & 1) == 0) return std::nullopt;
        return fields[1];
    }

    XSizeHints sizeHints(Window window) {
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display_, window, &hints, &supplied);
        return hints;
    }

    // The close request of a window manager's close button: WM_DELETE_WINDOW.
    void requestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

private:
    // The property's value as Xlib hands it out (32-bit items as longs), empty if none.
    std::vector<unsigned char> property(Window window, const char* name, Atom wanted) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* value = nullptr;
        std::vector<unsigned char> bytes;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024,
                               False, wanted, &type, &format, &count, &left, &value) != Success ||
            value == nullptr) {
            return bytes;
        }
        const std::size_t itemSize = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
        bytes.assign(value, value + count * itemSize);
        XFree(value);
        return bytes;
    }

    ::Display* display_;
};

int indexOf(KeyId key) {
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        if (KeyLayout[i].id == key) return static_cast<int>(i);
    }
    return -1;
}

// Ends every wait of FLTK's soon: a time-out that comes round again until it is removed.
void wakeUp(void*) { Fl::repeat_timeout(0.02, wakeUp); }

class FltkMainWindowTest : public ::testing::Test {
protected:
    // A test that waits for ever is stopped, and fails.
    void SetUp() override { alarm(120); }
    void TearDown() override { alarm(0); }

    // As the program's start-up does; then until the X server has shown it.
    void openKeyboard(std::u16string_view portName = u"COM7") {
        ASSERT_TRUE(window_.open(portName));
        EXPECT_TRUE(window_.loadKeyFont());
        window_.createKeys(KeyLayout);
        keyboard_ = Fl::first_window();
        ASSERT_NE(keyboard_, nullptr);
        settle();
    }

    Fl_Window* shown() const { return keyboard_; }
    Window xid() const { return fl_xid(keyboard_); }

    // The button of a key: the window's children follow the layout's order.
    Fl_Button* button(KeyId key) const {
        return static_cast<Fl_Button*>(shown()->child(indexOf(key)));
    }

    // The key with the keyboard focus, 0 for none.
    KeyId focusedKey() const {
        for (const KeyDef& key : KeyLayout) {
            if (Fl::focus() == button(key.id)) return key.id;
        }
        return 0;
    }

    // Until the program has handled everything that the X server has sent it so far.
    static void settle() {
        XSync(fl_display, False);
        Fl::check();
    }

    static void xdotool(std::initializer_list<std::string> arguments) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments);
        ASSERT_EQ(testing::runOnDisplay(command), 0) << "xdotool failed";
    }

    // Gives the window the keyboard focus, as a click on its title bar would.
    void focusWindow() {
        xdotool({"windowfocus", "--sync", std::to_string(xid())});
        settle();
    }

    // Types keys (xdotool's names) into the focused window.
    void type(std::initializer_list<std::string> keys) {
        std::vector<std::string> command{"xdotool", "key", "--delay", "20"};
        command.insert(command.end(), keys);
        ASSERT_EQ(testing::runOnDisplay(command), 0);
        settle();
    }

    // Every event that what happened so far has produced, Ignored ones left out.
    std::vector<WindowEvent> takeEvents() {
        settle();
        std::vector<WindowEvent> events;
        for (;;) {
            // With the queue empty, waitEvent's wait returns soon for this time-out.
            Fl::add_timeout(0.02, wakeUp);
            const WindowEvent event = window_.waitEvent();
            Fl::remove_timeout(wakeUp);
            if (event.kind == WindowEventKind::Ignored) return events;
            events.push_back(event);
        }
    }

    FltkMainWindow window_;
    Fl_Window* keyboard_ = nullptr;  // the window that window_ showed
};

TEST_F(FltkMainWindowTest, OpensCentredWithAFixedClientAreaAndItsTitle) {
    openKeyboard();
    OtherClient other;

    const ScreenPoint centre = centredPosition(ScreenWidth, ScreenHeight, 810, 330);
    EXPECT_EQ(other.clientArea(xid()), (Rectangle{centre.x, centre.y, 810, 330}));
    EXPECT_EQ(centre, (ScreenPoint{278, 219}));
    EXPECT_EQ(other.title(xid()), "Pelorin-Tastatur (COM7)");

    // A window manager is asked to keep the size and the position.
    const XSizeHints hints = other.sizeHints(xid());
    ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 810);
    EXPECT_EQ(hints.min_height, 330);
    EXPECT_EQ(hints.max_width, 810);
    EXPECT_EQ(hints.max_height, 330);
    EXPECT_NE(hints.flags & (USPosition | PPosition), 0);
    // All functions (1) but resizing (2) and maximising (16).
    EXPECT_EQ(other.motifFunctions(xid()), 1 | 2 | 16);
}

TEST_F(FltkMainWindowTest, TheTitleNamesTheMissingPort) {
    openKeyboard(u"COM-Port nicht gefunden");
    EXPECT_EQ(OtherClient().title(xid()), "Pelorin-Tastatur (COM-Port nicht gefunden)");
}

TEST_F(FltkMainWindowTest, HasOnePushButtonPerKeyInTableOrderInTheKeyFont) {
    openKeyboard();

    ASSERT_EQ(shown()->children(), static_cast<int>(KeyLayout.size()));
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        const KeyDef& key = KeyLayout[i];
        SCOPED_TRACE(key.id);
        const Fl_Widget* button = shown()->child(static_cast<int>(i));
        ASSERT_NE(dynamic_cast<const Fl_Button*>(button), nullptr);
        EXPECT_EQ(button->label(), std::string(key.label.begin(), key.label.end()));
        EXPECT_EQ((Rectangle{button->x(), button->y(), button->w(), button->h()}),
                  (Rectangle{key.x, key.y, key.width, key.height}));
        EXPECT_STREQ(Fl::get_font(button->labelfont()), " Arial Rounded MT Bold");
        // 20 points at 120 dots per inch.
        EXPECT_EQ(button->labelsize(), 33);
    }
}

TEST_F(FltkMainWindowTest, AClickOnEachKeyGivesOneClickWithItsKeyId) {
    openKeyboard();
    EXPECT_THAT(takeEvents(), IsEmpty()) << "opening presses nothing";

    std::vector<std::string> command{"xdotool"};
    std::vector<WindowEvent> expected;
    for (const KeyDef& key : KeyLayout) {
        for (const std::string& word :
             {std::string("mousemove"), std::string("--window"), std::to_string(xid()),
              std::to_string(key.x + key.width / 2), std::to_string(key.y + key.height / 2),
              std::string("click"), std::string("1")}) {
            command.push_back(word);
        }
        expected.push_back(clickEvent(key.id));
    }
    ASSERT_EQ(testing::runOnDisplay(command), 0);

    EXPECT_THAT(takeEvents(), ElementsAreArray(expected));
}

TEST_F(FltkMainWindowTest, ADoubleClickIsTwoClicksAndAClickFocusesTheKey) {
    openKeyboard();
    const KeyDef q = KeyLayout[static_cast<std::size_t>(indexOf(12))];
    xdotool({"mousemove", "--window", std::to_string(xid()), std::to_string(q.x + 10),
             std::to_string(q.y + 10), "click", "--repeat", "2", "--delay", "40", "1"});

    EXPECT_THAT(takeEvents(), ElementsAre(clickEvent(12), clickEvent(12)));
    EXPECT_EQ(focusedKey(), 12);
}

struct FocusWalk {
    KeyId from;  // 0: no key has the focus
    std::vector<std::string> keys;
    KeyId to;
};

TEST_F(FltkMainWindowTest, TabAndShiftTabWalkTheKeysInKeyIdOrderAndWrapRound) {
    openKeyboard();
    focusWindow();
    EXPECT_EQ(focusedKey(), 0) << "no key has the focus at first";

    const std::vector<FocusWalk> walks = {
        {0, {"Tab"}, 1},          {0, {"shift+Tab"}, 55},  {55, {"Tab"}, 1},
        {1, {"shift+Tab"}, 55},   {21, {"Tab"}, 23},       {31, {"Tab"}, 34},
        {41, {"Tab"}, 43},        {45, {"Tab"}, 46},       {50, {"Tab"}, 51},
        {23, {"shift+Tab"}, 21},  {30, {"Tab", "Tab", "shift+Tab"}, 31},
        {30, {"ctrl+Tab", "alt+shift+Tab"}, 30},
    };
    for (const FocusWalk& walk : walks) {
        SCOPED_TRACE(std::to_string(walk.from) + " " + walk.keys.front());
        if (walk.from == 0) {
            Fl::focus(shown());
        } else {
            button(walk.from)->take_focus();
        }
        std::vector<std::string> command{"xdotool", "key", "--delay", "20"};
        command.insert(command.end(), walk.keys.begin(), walk.keys.end());
        ASSERT_EQ(testing::runOnDisplay(command), 0);
        settle();
        EXPECT_EQ(focusedKey(), walk.to);
    }

    // All the way round, one key at a time.
    Fl::focus(shown());
    std::vector<std::string> tabs(KeyLayout.size() + 1, "Tab");
    std::vector<std::string> command{"xdotool", "key", "--delay", "5"};
    command.insert(command.end(), tabs.begin(), tabs.end());
    ASSERT_EQ(testing::runOnDisplay(command), 0);
    settle();
    EXPECT_EQ(focusedKey(), 1);
    EXPECT_THAT(takeEvents(), IsEmpty()) << "moving the focus presses nothing";
}

TEST_F(FltkMainWindowTest, TheSpaceBarPressesTheFocusedKeyOnceWhenReleased) {
    openKeyboard();
    focusWindow();
    button(30)->take_focus();

    xdotool({"keydown", "space"});
    settle();
    EXPECT_EQ(button(30)->value(), 1) << "down while the bar is down";
    EXPECT_THAT(takeEvents(), IsEmpty());
    xdotool({"keyup", "space"});
    EXPECT_THAT(takeEvents(), ElementsAre(clickEvent(30)));
    EXPECT_EQ(button(30)->value(), 0);

    // Held down long enough for the keyboard to repeat it: still one press.
    xdotool({"keydown", "space", "sleep", "1", "keyup", "space"});
    EXPECT_THAT(takeEvents(), ElementsAre(clickEvent(30)));

    // With no key focused, the bar presses nothing.
    Fl::focus(shown());
    type({"space"});
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(FltkMainWindowTest, EnterArrowsEscapeLettersAndDigitsDoNothing) {
    openKeyboard();
    focusWindow();

    for (const std::string key : {"Return", "KP_Enter", "Left", "Right", "Up", "Down", "Escape",
                                  "q", "Q", "1", "k", "alt+k", "F1", "BackSpace"}) {
        SCOPED_TRACE(key);
        button(30)->take_focus();
        type({key});
        EXPECT_EQ(focusedKey(), 30);
        EXPECT_THAT(takeEvents(), IsEmpty());
    }
    EXPECT_TRUE(shown()->visible());
}

TEST_F(FltkMainWindowTest, TheCloseButtonAndAltF4GiveACloseAndTheWindowStays) {
    openKeyboard();
    focusWindow();

    OtherClient().requestClose(xid());
    EXPECT_THAT(takeEvents(), ElementsAre(CloseEvent));
    type({"alt+F4"});
    EXPECT_THAT(takeEvents(), ElementsAre(CloseEvent));

    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(shown()->visible());
    EXPECT_EQ(OtherClient().clientArea(xid()).width, 810);
}

TEST_F(FltkMainWindowTest, TheFocusedKeySurvivesLeavingAndReturningToTheWindow) {
    openKeyboard();
    focusWindow();
    button(30)->take_focus();
    Fl_Window other(0, 0, 200, 100, "other");
    other.end();
    other.show();
    settle();

    xdotool({"windowfocus", "--sync", std::to_string(fl_xid(&other))});
    settle();
    EXPECT_NE(focusedKey(), 30);
    focusWindow();
    EXPECT_EQ(focusedKey(), 30);
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(FltkMainWindowTest, SetKeyLabelChangesOnlyThatKeysLabel) {
    openKeyboard();

    window_.setKeyLabel(48, u"30");
    for (KeyId none : {0, 22, 32, 33, 42, 56}) window_.setKeyLabel(none, u"x");
    window_.setKeyLabel(46, u"@ \u00C4");  // drawn as it reads, not as a symbol

    for (const KeyDef& key : KeyLayout) {
        const std::string original(key.label.begin(), key.label.end());
        const std::string expected = key.id == 48   ? "30"
                                     : key.id == 46 ? "@@ \xC3\x84"
                                                    : original;
        EXPECT_EQ(button(key.id)->label(), expected) << key.id;
    }
    EXPECT_EQ(button(48)->labelsize(), 33);
    EXPECT_EQ(OtherClient().title(xid()), "Pelorin-Tastatur (COM7)");
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(FltkMainWindowTest, DestroyRemovesTheWindowAndThenNothingCanHappen) {
    openKeyboard();
    const Window gone = xid();

    window_.destroy();
    settle();

    EXPECT_EQ(Fl::first_window(), nullptr);
    XWindowAttributes attributes{};
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    EXPECT_EQ(XGetWindowAttributes(fl_display, gone, &attributes), 0) << "no such window";
    EXPECT_EQ(window_.waitEvent(), CloseEvent);
    window_.setKeyLabel(48, u"30");
    window_.destroy();
}

}  // namespace
}  // namespace pelorin
