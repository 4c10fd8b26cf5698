#pragma once

// An X server of the test's own (Xvfb) for the whole test program: started before the
// first test, its display put into DISPLAY, stopped after the last. The desktop's resolution
// is the X resource Xft.dpi, set with xrdb as a desktop sets it from its scale; the server
// itself keeps its own figure (Xvfb's 100 dots per inch unless told), which no program here
// follows.
//
//   ::testing::Environment* const display = ::testing::AddGlobalTestEnvironment(
//       new pelorin::testing::VirtualDisplay("1366x768x24", 120));

#include <sys/types.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelorin::testing {

class VirtualDisplay final : public ::testing::Environment {
public:
    // xftDpi: the desktop's resolution, nothing for a desktop that sets none; serverDpi: the
    // X server's own.
    explicit VirtualDisplay(std::string screen, std::optional<int> xftDpi = std::nullopt,
                            int serverDpi = 100)
        : screen_(std::move(screen)), xftDpi_(xftDpi), serverDpi_(serverDpi) {}

    void SetUp() override;
    void TearDown() override;

private:
    std::string screen_;
    std::optional<int> xftDpi_;
    int serverDpi_;
    pid_t server_ = -1;
};

// Runs a program found on PATH (xdotool, say) on the test's display and waits for it;
// its exit status, or -1 when it could not be run.
int runOnDisplay(const std::vector<std::string>& arguments);

// Starts a program found on PATH (a window manager, say) on the test's display, with its
// output thrown away; its process id, or -1 when it could not be started.
pid_t startOnDisplay(const std::vector<std::string>& arguments);

// Ends a program that startOnDisplay started, and waits for it.
void stopOnDisplay(pid_t program);

}  // namespace pelorin::testing
