#pragma once

// An X server of the test's own (Xvfb) for the whole test program: started before the
// first test, its display put into DISPLAY, stopped after the last.
//
//   ::testing::Environment* const display = ::testing::AddGlobalTestEnvironment(
//       new pelorin::testing::VirtualDisplay("1366x768x24", 120));

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin::testing {

class VirtualDisplay final : public ::testing::Environment {
public:
    VirtualDisplay(std::string screen, int dpi) : screen_(std::move(screen)), dpi_(dpi) {}

    void SetUp() override;
    void TearDown() override;

private:
    std::string screen_;
    int dpi_;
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
