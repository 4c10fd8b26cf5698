// The FLTK keyboard window at the scale of one screen, named on the command line, framed or
// full-screen, on an X server of the test's own (Xvfb), with or without a window manager
// (openbox) and a panel:
//
//   ui_fltk_scale_tests SCREEN [--screenshot FILE.png]
//
// where SCREEN is one of the names in Screens below; its resolution is the desktop's Xft.dpi. The
// framed window must lie inside the work area, centred, as large as the scale allows; the
// full-screen one must cover the screen, panel and all, with the strip across its top and the
// keys filling the rest; and every label must lie inside its key.

// GoogleTest before Xlib, whose macros (None, Bool) would change GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tests/posix/other_x_client.h"
#include "tests/posix/virtual_display.h"
#include "ui/fltk/main_window_fltk.h"
#include "ui/key_layout.h"

// The X and font libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libfontconfig.so\nleak:libXft.so\nleak:libobrender\n";
}

namespace pelorin {
namespace {

using testing::OtherClient;
using testing::Rectangle;

struct Screen {
    std::string_view name;
    int width, height;
    int dpi;  // the desktop's Xft.dpi; 0 where the desktop sets none (then 96 counts)
    bool windowManager;
    int panelHeight;                  // a dock along the bottom; 0 for none
    bool frameRequestWithdrawn;       // the window manager does not say its frame beforehand
    std::optional<Rectangle> client;  // the client size where it is known (x and y unused)
    int fontSize;                     // 0 where it depends on the window manager's frame
    WindowMode mode = WindowMode::Framed;
};

constexpr Screen Screens[] = {
    // A 7-inch panel without a window manager: the screen's width limits the scale.
    {"800x480@133", 800, 480, 133, false, 0, false, Rectangle{0, 0, 800, 326}, 27},
    // A 3.5-inch panel: small keys, small labels.
    {"480x320@96", 480, 320, 96, false, 0, false, Rectangle{0, 0, 480, 196}, 16},
    // The same with a window manager's frame and a panel that narrow the room.
    {"800x480@133-wm-panel", 800, 480, 133, true, 40, false, std::nullopt, 0},
    {"1366x768@96-wm", 1366, 768, 96, true, 0, false, Rectangle{0, 0, 810, 330}, 27},
    // The frame is known only once the window is mapped: the window is centred then.
    {"1366x768@96-wm-late-frame", 1366, 768, 96, true, 0, true, Rectangle{0, 0, 810, 330}, 27},
    {"1920x1080@144", 1920, 1080, 144, false, 0, false, Rectangle{0, 0, 1215, 495}, 41},
    {"3840x2160@192-wm", 3840, 2160, 192, true, 0, false, Rectangle{0, 0, 1620, 660}, 54},
    // A desktop that sets no Xft.dpi on a server that reports 144: drawn as at 96.
    {"1920x1080-server-144", 1920, 1080, 0, false, 0, false, Rectangle{0, 0, 810, 330}, 27},
    // Full-screen, whatever the resolution: by itself, and by the window manager over its panel.
    {"800x480-full", 800, 480, 133, false, 0, false, Rectangle{0, 0, 800, 480}, 27,
     WindowMode::FullScreen},
    {"1920x1080-full-wm-panel", 1920, 1080, 96, true, 40, false, Rectangle{0, 0, 1920, 1080}, 64,
     WindowMode::FullScreen},
};

// What the X server itself reports: the desktop's figure would be a guess; a figure of its own
// shows that the window does not follow it.
constexpr int ServerDpi = 144;
constexpr int UnscaledDpi = 96;

const Screen* screen = nullptr;
const char* screenshot = nullptr;

int desktopDpi() { return screen->dpi > 0 ? screen->dpi : UnscaledDpi; }

// The screen's X server, and the window manager and panel on it.
class ScreenEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        display_.SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        if (screen->windowManager) {
            windowManager_ = testing::startOnDisplay({"openbox", "--sm-disable"});
            ASSERT_GT(windowManager_, 0) << "openbox did not start";
            ASSERT_TRUE(desktop_.emplace().waitForWindowManager()) << "openbox is not running";
            if (screen->frameRequestWithdrawn) {
                desktop_->withdrawSupport("_NET_REQUEST_FRAME_EXTENTS");
            }
            if (screen->panelHeight > 0) {
                desktop_->addBottomPanel(screen->panelHeight);
                ASSERT_TRUE(desktop_->waitForWorkAreaChange()) << "the panel keeps no room";
            }
        }
    }
    void TearDown() override {
        desktop_.reset();
        testing::stopOnDisplay(windowManager_);
        display_.TearDown();
    }

private:
    testing::VirtualDisplay display_{
        std::to_string(screen->width) + "x" + std::to_string(screen->height) + "x24",
        screen->dpi > 0 ? std::optional<int>(screen->dpi) : std::nullopt, ServerDpi};
    pid_t windowManager_ = -1;
    std::optional<OtherClient> desktop_;
};

void wakeUp(void*) {}

class ScaledWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(120);
        ASSERT_TRUE(window_.open(u"COM3"));
        window_.loadKeyFont();
        window_.createKeys(KeyLayout);
        keyboard_ = Fl::first_window();
        ASSERT_NE(keyboard_, nullptr);
        // Until it is on the screen and any move after mapping is done.
        for (int i = 0; i < 100 && !viewable(); ++i) pause(0.02);
        ASSERT_TRUE(viewable());
        for (int i = 0; i < 10; ++i) pause(0.02);
    }
    void TearDown() override { alarm(0); }

    bool viewable() {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(fl_display, fl_xid(keyboard_), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    static void pause(double seconds) {
        XSync(fl_display, False);
        Fl::add_timeout(seconds, wakeUp);
        Fl::wait(seconds * 2);
        Fl::remove_timeout(wakeUp);
    }

    FltkMainWindow window_{screen->mode};
    Fl_Window* keyboard_ = nullptr;
};

bool fullScreen() { return screen->mode == WindowMode::FullScreen; }

TEST_F(ScaledWindowTest, TheFullScreenWindowCoversTheScreenWithTheStripOnTopAndTheKeysBelow) {
    if (!fullScreen()) GTEST_SKIP() << "a framed window";
    OtherClient other;
    const Rectangle client = other.clientArea(fl_xid(keyboard_));
    const Rectangle framed = other.framedArea(fl_xid(keyboard_));
    std::cout << "client " << client << ", framed " << framed << "\n";
    EXPECT_EQ(client, (Rectangle{0, 0, screen->width, screen->height}));
    EXPECT_EQ(framed, client) << "no frame";
    // The strip after the keys, across the top.
    ASSERT_EQ(keyboard_->children(), static_cast<int>(KeyLayout.size()) + 1);
    const Fl_Widget& strip = *keyboard_->child(keyboard_->children() - 1);
    EXPECT_EQ(strip.x(), 0);
    EXPECT_EQ(strip.y(), 0);
    EXPECT_EQ(strip.w(), screen->width);
    int left = keyboard_->w();
    int right = 0;
    int top = keyboard_->h();
    int bottom = 0;
    for (int i = 0; i < static_cast<int>(KeyLayout.size()); ++i) {
        const Fl_Widget& key = *keyboard_->child(i);
        left = std::min(left, key.x());
        right = std::max(right, key.x() + key.w());
        top = std::min(top, key.y());
        bottom = std::max(bottom, key.y() + key.h());
    }
    // The keys fill the rest, with the layout's margins on every side.
    EXPECT_LE(std::abs(left - (keyboard_->w() - right)), 1) << "filled across";
    EXPECT_LE(std::abs(top - strip.h() - (keyboard_->h() - bottom)), 1) << "filled down";
    EXPECT_LE(left, 20 * screen->width / 810 + 1);
}

TEST_F(ScaledWindowTest, TheFramedWindowLiesCentredInTheWorkAreaAsLargeAsTheScaleAllows) {
    if (fullScreen()) GTEST_SKIP() << "a full-screen window";
    OtherClient other;
    const Rectangle work = other.workArea();
    const Rectangle client = other.clientArea(fl_xid(keyboard_));
    const Rectangle framed = other.framedArea(fl_xid(keyboard_));
    std::cout << "work area " << work << ", client " << client << ", framed " << framed << "\n";

    EXPECT_GE(framed.x, work.x);
    EXPECT_GE(framed.y, work.y);
    EXPECT_LE(framed.x + framed.width, work.x + work.width);
    EXPECT_LE(framed.y + framed.height, work.y + work.height);

    const int left = framed.x - work.x;
    const int right = work.x + work.width - (framed.x + framed.width);
    const int top = framed.y - work.y;
    const int bottom = work.y + work.height - (framed.y + framed.height);
    EXPECT_LE(std::abs(left - right), 1) << "centred across";
    EXPECT_LE(std::abs(top - bottom), 1) << "centred down";

    if (screen->client) {
        EXPECT_EQ(client.width, screen->client->width);
        EXPECT_EQ(client.height, screen->client->height);
    }
    // Lowered from the resolution's scale only as far as the room needed.
    const bool atResolution = client.width == (810 * desktopDpi() + 48) / 96;
    EXPECT_TRUE(atResolution || framed.width == work.width || framed.height == work.height)
        << "neither at the resolution's scale nor touching the work area";
}

TEST_F(ScaledWindowTest, EveryLabelIsMeasuredInsideItsKey) {
    ASSERT_EQ(keyboard_->children(), static_cast<int>(KeyLayout.size()) + (fullScreen() ? 1 : 0));
    const auto fits = [](const Fl_Widget& key) {
        fl_font(key.labelfont(), key.labelsize());
        int width = 0;
        int height = 0;
        fl_measure(key.label(), width, height);
        EXPECT_LE(width, key.w() - Fl::box_dw(key.box())) << key.label();
        EXPECT_LE(height, key.h() - Fl::box_dh(key.box())) << key.label();
    };
    for (int i = 0; i < static_cast<int>(KeyLayout.size()); ++i) {
        const Fl_Widget& key = *keyboard_->child(i);
        SCOPED_TRACE(KeyLayout[static_cast<std::size_t>(i)].id);
        fits(key);
        EXPECT_LE(key.x() + key.w(), keyboard_->w());
        EXPECT_LE(key.y() + key.h(), keyboard_->h());
        if (screen->fontSize > 0) {
            EXPECT_EQ(key.labelsize(), screen->fontSize);
        }
    }
    // The speed key shows every speed from 8 to 30 words per minute.
    const Fl_Widget& speedKey = *keyboard_->child(
        static_cast<int>(std::find_if(KeyLayout.begin(), KeyLayout.end(),
                                      [](const KeyDef& k) { return k.id == SpeedDisplayKey; }) -
                         KeyLayout.begin()));
    for (int speed = 8; speed <= 30; speed += 2) {
        const std::u16string digits =
            speed < 10 ? std::u16string{char16_t(u'0' + speed)}
                       : std::u16string{char16_t(u'0' + speed / 10), char16_t(u'0' + speed % 10)};
        window_.setKeyLabel(SpeedDisplayKey, digits);
        fits(speedKey);
    }

    if (screenshot != nullptr) {
        window_.setKeyLabel(SpeedDisplayKey, u"12");
        pause(0.3);
        EXPECT_EQ(testing::runOnDisplay({"import", "-window", "root", screenshot}), 0);
    }
}

}  // namespace
}  // namespace pelorin

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    using pelorin::Screens;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--screenshot" && i + 1 < argc) {
            pelorin::screenshot = argv[++i];
            continue;
        }
        for (const pelorin::Screen& candidate : Screens) {
            if (candidate.name == argument) pelorin::screen = &candidate;
        }
    }
    if (pelorin::screen == nullptr) {
        std::cerr << "usage: " << argv[0] << " SCREEN [--screenshot FILE.png]; SCREEN is one of";
        for (const pelorin::Screen& candidate : Screens) std::cerr << " " << candidate.name;
        std::cerr << "\n";
        return 2;
    }
    ::testing::AddGlobalTestEnvironment(new pelorin::ScreenEnvironment);
    return RUN_ALL_TESTS();
}
