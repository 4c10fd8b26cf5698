// The FLTK keyboard window (main_window_fltk.cpp) on an X server of the test's own (Xvfb,
// 1366 x 768 at 96 dots per inch, where the window is drawn unscaled) without a window
// manager. Input comes from xdotool through the XTEST extension, as a real keyboard's and
// mouse's would, and close requests from a second X client.

#include "ui/fltk/main_window_fltk.h"

// GoogleTest before Xlib, whose macros (None, Bool) would change GoogleTest's names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/window_event_print.h"
#include "tests/posix/other_x_client.h"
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
constexpr int ScreenDpi = 96;

::testing::Environment* const Display =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualDisplay(
        std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", ScreenDpi));

using testing::OtherClient;
using testing::Rectangle;

// A screen area's pixels, compared whole and printed short.
struct Pixels {
    std::vector<char> bytes;
    friend bool operator==(const Pixels&, const Pixels&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Pixels& p) {
        return out << p.bytes.size() << " bytes of pixels";
    }
};

int indexOf(KeyId key) {
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        if (KeyLayout[i].id == key) return static_cast<int>(i);
    }
    return -1;
}

class FltkMainWindowTest : public ::testing::Test {
protected:
    // A test that waits for ever is stopped, and fails.
    void SetUp() override { alarm(120); }
    void TearDown() override { alarm(0); }

    // As the program's start-up does; then until the X server has shown it.
    void openKeyboard(std::u16string_view title = u"Pelorin-Tastatur (COM7)") {
        ASSERT_TRUE(window_.open(title));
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

    // The key's pixels on the screen as drawn so far.
    Pixels keyPixels(KeyId key) {
        Fl::flush();
        settle();
        const Fl_Button* b = button(key);
        XImage* image = XGetImage(fl_display, xid(), b->x(), b->y(), static_cast<unsigned>(b->w()),
                                  static_cast<unsigned>(b->h()), AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        Pixels pixels{{image->data, image->data + image->bytes_per_line * image->height}};
        XDestroyImage(image);
        return pixels;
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
            // With the queue empty, the wait ends with an Ignored event when its time is up.
            const WindowEvent event = window_.waitEvent(std::chrono::milliseconds(20));
            if (event.kind == WindowEventKind::Ignored) return events;
            events.push_back(event);
        }
    }

    // The events as takeEvents() gives them, once at least `count` have come (or a few
    // seconds have passed), with any that follow at once.
    std::vector<WindowEvent> takeEvents(std::size_t count) {
        std::vector<WindowEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            const std::vector<WindowEvent> more = takeEvents();
            events.insert(events.end(), more.begin(), more.end());
        } while (events.size() < count && std::chrono::steady_clock::now() < deadline);
        const std::vector<WindowEvent> more = takeEvents();
        events.insert(events.end(), more.begin(), more.end());
        return events;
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
    openKeyboard(u"Pelorin-Tastatur (COM-Port nicht gefunden)");
    EXPECT_EQ(OtherClient().title(xid()), "Pelorin-Tastatur (COM-Port nicht gefunden)");
}

TEST_F(FltkMainWindowTest, SetTitleRetitlesTheWindow) {
    openKeyboard(u"Pelorin-Tastatur (/dev/serial/by-id/usb-keyer)");
    window_.setTitle(u"Pelorin-Tastatur (/dev/serial/by-id/usb-keyer, Keyer antwortet nicht)");
    settle();
    EXPECT_EQ(OtherClient().title(xid()),
              "Pelorin-Tastatur (/dev/serial/by-id/usb-keyer, Keyer antwortet nicht)");
    window_.setTitle(u"Pelorin-Tastatur (/dev/serial/by-id/usb-keyer)");
    settle();
    EXPECT_EQ(OtherClient().title(xid()), "Pelorin-Tastatur (/dev/serial/by-id/usb-keyer)");
}

TEST_F(FltkMainWindowTest, AWatchedDescriptorWithBytesEndsTheWaitAndKeepsItsBytes) {
    openKeyboard();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    window_.watchReadable(ends[0]);

    ASSERT_EQ(write(ends[1], "k", 1), 1);
    // Without a time-out this wait would last for ever, but for the descriptor.
    EXPECT_EQ(window_.waitEvent(std::nullopt), IgnoredEvent);
    char kept = 0;
    EXPECT_EQ(read(ends[0], &kept, 1), 1) << "the bytes are the caller's to read";
    EXPECT_EQ(kept, 'k');

    window_.unwatchReadable(ends[0]);
    close(ends[1]);
    close(ends[0]);
    EXPECT_THAT(takeEvents(), IsEmpty());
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
        // 20 points at 96 dots per inch.
        EXPECT_EQ(button->labelsize(), 27);
    }
}

TEST_F(FltkMainWindowTest, ALabelTooWideForItsKeyMakesTheFontOfAllKeysSmaller) {
    ASSERT_TRUE(window_.open(u"Pelorin-Tastatur (COM7)"));
    ASSERT_TRUE(window_.loadKeyFont());
    const KeyDef keys[] = {{1, 80, 20, 50, 50, u"MMMM"}, {2, 140, 20, 50, 50, u"1"}};
    window_.createKeys(keys);
    Fl_Window* shown = Fl::first_window();
    ASSERT_EQ(shown->children(), 2);

    const Fl_Widget& wide = *shown->child(0);
    EXPECT_LT(wide.labelsize(), 27);
    EXPECT_EQ(shown->child(1)->labelsize(), wide.labelsize());
    fl_font(wide.labelfont(), wide.labelsize());
    int width = 0;
    int height = 0;
    fl_measure(wide.label(), width, height);
    EXPECT_LE(width, wide.w() - Fl::box_dw(wide.box()));
    fl_font(wide.labelfont(), wide.labelsize() + 1);
    width = 0;
    fl_measure(wide.label(), width, height);
    EXPECT_GT(width, wide.w() - Fl::box_dw(wide.box())) << "no smaller than it has to be";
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
              std::string("click"), std::string("--delay"), std::string("0"), std::string("1")}) {
            command.push_back(word);
        }
        expected.push_back(clickEvent(key.id));
    }
    ASSERT_EQ(testing::runOnDisplay(command), 0);

    EXPECT_THAT(takeEvents(expected.size()), ElementsAreArray(expected));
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
        {0, {"Tab"}, 1},
        {0, {"shift+Tab"}, 55},
        {55, {"Tab"}, 1},
        {1, {"shift+Tab"}, 55},
        {21, {"Tab"}, 23},
        {31, {"Tab"}, 34},
        {41, {"Tab"}, 43},
        {45, {"Tab"}, 46},
        {50, {"Tab"}, 51},
        {23, {"shift+Tab"}, 21},
        {30, {"Tab", "Tab", "shift+Tab"}, 31},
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

// A busy program reads the X connection between the release and the press that the server
// sends for each repeat of a held key, unless the repeats come as presses alone.
TEST_F(FltkMainWindowTest, AHeldSpaceBarIsOnePressEvenWhenTheEventsArriveOneByOne) {
    openKeyboard();
    focusWindow();
    button(30)->take_focus();
    XAutoRepeatOn(fl_display);
    XkbSetAutoRepeatRate(fl_display, XkbUseCoreKbd, 100, 20);  // after 100 ms, every 20 ms
    XSync(fl_display, False);

    xdotool({"keydown", "space", "sleep", "0.6", "keyup", "space"});
    usleep(100'000);
    XSync(fl_display, False);
    std::vector<XEvent> arrived;
    while (XPending(fl_display) > 0) XNextEvent(fl_display, &arrived.emplace_back());
    const auto presses = std::count_if(arrived.begin(), arrived.end(),
                                       [](const XEvent& e) { return e.type == KeyPress; });
    ASSERT_GT(presses, 5) << "the server repeated the held bar";

    for (XEvent& event : arrived) {
        XPutBackEvent(fl_display, &event);
        Fl::check();
    }
    EXPECT_THAT(takeEvents(), ElementsAre(clickEvent(30)));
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

TEST_F(FltkMainWindowTest, TheFocusBoxShowsOnlyOnceTheKeyboardIsUsedUntilTheWindowIsLeft) {
    openKeyboard();
    focusWindow();
    const Pixels unfocused = keyPixels(30);
    const KeyDef k = KeyLayout[static_cast<std::size_t>(indexOf(30))];
    const auto touchKey30 = [&] {
        xdotool({"mousemove", "--window", std::to_string(xid()), std::to_string(k.x + 25),
                 std::to_string(k.y + 25), "click", "1"});
        settle();
    };

    touchKey30();
    ASSERT_EQ(focusedKey(), 30);
    EXPECT_EQ(keyPixels(30), unfocused) << "a touched key looks as before";

    type({"Tab", "shift+Tab"});
    ASSERT_EQ(focusedKey(), 30);
    const Pixels boxed = keyPixels(30);
    EXPECT_NE(boxed, unfocused) << "Tab shows the focus box";
    touchKey30();
    EXPECT_EQ(keyPixels(30), boxed) << "and a touch leaves it shown";

    // Leaving the window hides it; the key keeps the focus for the window's return.
    Fl_Window other(0, 0, 200, 100, "other");
    other.end();
    other.show();
    settle();
    xdotool({"windowfocus", "--sync", std::to_string(fl_xid(&other))});
    settle();
    focusWindow();
    ASSERT_EQ(focusedKey(), 30);
    EXPECT_EQ(keyPixels(30), unfocused);

    // Ctrl, Shift or Alt held show it, as on Windows.
    for (const std::string modifier : {"Shift_L", "Control_R", "Alt_L"}) {
        SCOPED_TRACE(modifier);
        xdotool({"windowfocus", "--sync", std::to_string(fl_xid(&other))});
        focusWindow();
        ASSERT_EQ(keyPixels(30), unfocused);
        type({modifier});
        EXPECT_EQ(keyPixels(30), boxed);
    }
    EXPECT_THAT(takeEvents(), ElementsAre(clickEvent(30), clickEvent(30)));
}

TEST_F(FltkMainWindowTest, NamesItselfPelorinTouchAndCarriesItsIcon) {
    openKeyboard();
    OtherClient other;

    EXPECT_THAT(other.windowClass(xid()), ElementsAre("pelorin-touch", "Pelorin-touch"));

    const std::vector<testing::IconImage> icons = other.icons(xid());
    std::vector<int> sizes;
    for (const testing::IconImage& icon : icons) {
        EXPECT_EQ(icon.width, icon.height);
        sizes.push_back(icon.width);
    }
    ASSERT_THAT(sizes, ElementsAre(16, 32, 64));
    // res/pelorin-touch.svg, 64 units square: the tile, the dot on the key, a corner outside.
    const std::vector<std::uint32_t>& large = icons[2].argb;
    EXPECT_EQ(large[4 * 64 + 32], 0xFF1D4F7Cu);
    EXPECT_EQ(large[32 * 64 + 19], 0xFFD9541Eu);
    EXPECT_EQ(large[32 * 64 + 40], 0xFFD9541Eu) << "the dash";
    EXPECT_EQ(large[20 * 64 + 12], 0xFFE8EDF2u) << "the key";
    EXPECT_EQ(large[0] >> 24, 0u) << "transparent outside the rounded corner";
}

TEST_F(FltkMainWindowTest, SetKeyLabelChangesOnlyThatKeysLabel) {
    openKeyboard();

    window_.setKeyLabel(48, u"30");
    for (KeyId none : {0, 22, 32, 33, 42, 56}) window_.setKeyLabel(none, u"x");
    window_.setKeyLabel(46, u"@ \u00C4");  // drawn as it reads, not as a symbol

    for (const KeyDef& key : KeyLayout) {
        const std::string original(key.label.begin(), key.label.end());
        const std::string expected = key.id == 48 ? "30" : key.id == 46 ? "@@ \xC3\x84" : original;
        EXPECT_EQ(button(key.id)->label(), expected) << key.id;
    }
    EXPECT_EQ(button(48)->labelsize(), 27);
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
    EXPECT_EQ(window_.waitEvent(std::nullopt), CloseEvent);
    EXPECT_EQ(window_.waitEvent(std::chrono::milliseconds(20)), CloseEvent);
    window_.setTitle(u"Pelorin-Tastatur (COM7)");
    window_.setKeyLabel(48, u"30");
    window_.destroy();
}

}  // namespace
}  // namespace pelorin
