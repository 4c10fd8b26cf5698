// How the FLTK window's part in a run ends besides a close request: no X display at start,
// the display lost during the run, and a stop request on a descriptor (x_display_fltk.cpp,
// main_window_fltk.cpp). The tests that need a display start an X server of their own
// (Xvfb); CTest runs each test in a process of its own, as FLTK's display is the process's.

#include "ui/main_window_fltk.h"

// GoogleTest before Xlib, whose macros (None, Bool) would change GoogleTest's names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include "tests/fakes/window_event_print.h"
#include "tests/posix/virtual_display.h"
#include "ui/key_layout.h"
#include "ui/x_display_fltk.h"

// The X and font libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libfontconfig.so\nleak:libXft.so\n";
}

namespace pelorin {
namespace {

// Ends every wait of FLTK's soon: a time-out that comes round again until it is removed.
void wakeUp(void*) { Fl::repeat_timeout(0.02, wakeUp); }

// The first event that is not Ignored.
WindowEvent nextEvent(FltkMainWindow& window) {
    Fl::add_timeout(0.02, wakeUp);
    WindowEvent event = window.waitEvent();
    while (event.kind == WindowEventKind::Ignored) event = window.waitEvent();
    Fl::remove_timeout(wakeUp);
    return event;
}

class FltkWindowEnding : public ::testing::Test {
protected:
    // A test that waits for ever is stopped, and fails.
    void SetUp() override { alarm(120); }
    void TearDown() override {
        display_.TearDown();
        alarm(0);
    }

    void openKeyboard() {
        display_.SetUp();
        ASSERT_TRUE(window_.open(u"COM7"));
        window_.loadKeyFont();
        window_.createKeys(KeyLayout);
        XSync(fl_display, False);
        Fl::check();
    }

    testing::VirtualDisplay display_{"1366x768x24", 96};
    FltkMainWindow window_;
};

TEST_F(FltkWindowEnding, WithoutADisplayNothingConnectsAndTheDisplayIsNamed) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(connectXDisplay());
    EXPECT_EQ(xDisplayName(), "");

    setenv("DISPLAY", ":64999", 1);  // no server there
    EXPECT_FALSE(connectXDisplay());
    EXPECT_EQ(xDisplayName(), ":64999");
    EXPECT_FALSE(window_.open(u"COM7"));
    EXPECT_EQ(window_.waitEvent(), CloseEvent);
    EXPECT_FALSE(xDisplayLost());
}

TEST_F(FltkWindowEnding, ALostDisplayGivesDisplayLostAndTheProcessLivesOn) {
    openKeyboard();
    EXPECT_FALSE(xDisplayLost());

    display_.TearDown();  // the X server ends

    EXPECT_EQ(nextEvent(window_), DisplayLostEvent);
    EXPECT_TRUE(xDisplayLost());
    EXPECT_EQ(window_.waitEvent(), DisplayLostEvent);
    // What the shutdown and the destructor still do returns, without a server to answer.
    window_.setKeyLabel(48, u"14");
    window_.destroy();
    EXPECT_EQ(window_.waitEvent(), DisplayLostEvent);
}

TEST_F(FltkWindowEnding, ADescriptorWithBytesToReadGivesACloseEachTime) {
    openKeyboard();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    window_.closeWhenReadable(ends[0]);

    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    EXPECT_EQ(nextEvent(window_), CloseEvent);
    char left = 0;
    EXPECT_EQ(read(ends[0], &left, 1), -1) << "the bytes were read";

    ASSERT_EQ(write(ends[1], "d", 1), 1);
    EXPECT_EQ(nextEvent(window_), CloseEvent);

    window_.destroy();
    close(ends[1]);
    close(ends[0]);
}

}  // namespace
}  // namespace pelorin
