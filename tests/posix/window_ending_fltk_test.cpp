// How the FLTK window's part in a run ends besides a close request: no X display at start,
// the display lost during the run, and a stop request on a descriptor (x_display_fltk.cpp,
// main_window_fltk.cpp). Each test runs in a process of its own, and those that need a
// display start an X server of their own (Xvfb).

#include "ui/fltk/main_window_fltk.h"

// GoogleTest before Xlib, whose macros (None, Bool) would change GoogleTest's names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include <FL/Fl.H>
#include <FL/x.H>

#include "tests/fakes/window_event_print.h"
#include "tests/posix/virtual_display.h"
#include "ui/fltk/x_display_fltk.h"
#include "ui/key_layout.h"

// The X and font libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libfontconfig.so\nleak:libXft.so\n";
}

namespace pelorin {
namespace {

constexpr std::chrono::milliseconds ShortWait{20};

// The first event that is not Ignored, waiting a short while at a time.
WindowEvent nextEvent(FltkMainWindow& window) {
    WindowEvent event = window.waitEvent(ShortWait);
    while (event.kind == WindowEventKind::Ignored) event = window.waitEvent(ShortWait);
    return event;
}

// Runs a test's body in a child process of its own, however the test program is run (one
// process for all its tests under an emulator): FLTK's display is the process's, and a body
// may lose it. The child's failures are reported by the child.
void inOwnProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(120);  // a body that waits for ever is stopped, and fails
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the child's failures";
}

// As the program's start-up does, on an X server that the caller has started.
void openKeyboard(FltkMainWindow& window) {
    ASSERT_TRUE(window.open(u"COM7"));
    window.loadKeyFont();
    window.createKeys(KeyLayout);
    XSync(fl_display, False);
    Fl::check();
}

TEST(FltkWindowEnding, WithoutADisplayNothingConnectsAndTheDisplayIsNamed) {
    inOwnProcess([] {
        FltkMainWindow window;
        unsetenv("DISPLAY");
        EXPECT_FALSE(connectXDisplay());
        EXPECT_EQ(xDisplayName(), "");

        setenv("DISPLAY", ":64999", 1);  // no server there
        EXPECT_FALSE(connectXDisplay());
        EXPECT_EQ(xDisplayName(), ":64999");
        EXPECT_FALSE(window.open(u"COM7"));
        EXPECT_EQ(window.waitEvent(std::nullopt), CloseEvent);
        EXPECT_EQ(window.waitEvent(ShortWait), CloseEvent);
        EXPECT_FALSE(xDisplayLost());
    });
}

TEST(FltkWindowEnding, ALostDisplayGivesDisplayLostAndTheProcessLivesOn) {
    inOwnProcess([] {
        testing::VirtualDisplay display("1366x768x24", 96);
        display.SetUp();
        FltkMainWindow window;
        openKeyboard(window);
        EXPECT_FALSE(xDisplayLost());

        display.TearDown();  // the X server ends

        EXPECT_EQ(nextEvent(window), DisplayLostEvent);
        EXPECT_TRUE(xDisplayLost());
        EXPECT_EQ(window.waitEvent(std::nullopt), DisplayLostEvent);
        EXPECT_EQ(window.waitEvent(ShortWait), DisplayLostEvent);
        // What the shutdown and the destructor still do returns, without a server to answer.
        window.setKeyLabel(48, u"14");
        window.destroy();
        EXPECT_EQ(window.waitEvent(std::nullopt), DisplayLostEvent);
    });
}

TEST(FltkWindowEnding, ADescriptorWithBytesToReadGivesACloseEachTime) {
    inOwnProcess([] {
        testing::VirtualDisplay display("1366x768x24", 96);
        display.SetUp();
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        {
            FltkMainWindow window;
            openKeyboard(window);
            window.closeWhenReadable(ends[0]);

            ASSERT_EQ(write(ends[1], "abc", 3), 3);
            EXPECT_EQ(nextEvent(window), CloseEvent);
            char left = 0;
            EXPECT_EQ(read(ends[0], &left, 1), -1) << "the bytes were read";

            ASSERT_EQ(write(ends[1], "d", 1), 1);
            EXPECT_EQ(nextEvent(window), CloseEvent);
        }
        close(ends[1]);
        close(ends[0]);
        display.TearDown();
    });
}

}  // namespace
}  // namespace pelorin
