// The stop signals (stop_signals_posix.cpp): caught into a pipe, and given back.

#include "app/stop_signals_posix.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The tests follow one signal through the lifetime of a StopSignals object: while it lives, a
// raised signal arrives as a byte in its pipe, and when it is destroyed the earlier action
// returns. The zero timeout makes this helper report the pipe's present state without waiting.
bool readable(int descriptor) {
    pollfd watched{descriptor, POLLIN, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, IsKeptInThePipeAndTheProcessLivesOn) {
    const StopSignals signals;
    ASSERT_GE(signals.readableDescriptor(), 0);
    EXPECT_FALSE(readable(signals.readableDescriptor()));

    // raise returns only after the handler has run, so both bytes are in the pipe before the poll.
    // Uncaught, the signal's default action would end the test process.
    ASSERT_EQ(raise(GetParam()), 0);
    ASSERT_EQ(raise(GetParam()), 0);

    EXPECT_TRUE(readable(signals.readableDescriptor()));
    char drained[8];
    // One byte for each raise: two come back although the buffer has room for eight.
    EXPECT_EQ(read(signals.readableDescriptor(), drained, sizeof drained), 2);
    EXPECT_EQ(read(signals.readableDescriptor(), drained, sizeof drained), -1) << "non-blocking";
}

TEST_P(StopSignal, GetsItsFormerActionBackAtTheEnd) {
    struct sigaction ignore {};
    // Ignoring differs from the default action, so a mere reset to SIG_DFL would not pass for a
    // restore.
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(GetParam(), &ignore, &before), 0);
    {
        const StopSignals signals;
        struct sigaction during {};
        sigaction(GetParam(), nullptr, &during);
        // A hang-up ignored from the start (nohup) stays ignored; the others are caught.
        if (GetParam() == SIGHUP) {
            EXPECT_EQ(during.sa_handler, SIG_IGN);
        } else {
            EXPECT_NE(during.sa_handler, SIG_IGN);
        }
    }
    struct sigaction after {};
    sigaction(GetParam(), nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // Signal actions are shared by the whole process; later tests need the original one.
    sigaction(GetParam(), &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

}  // namespace
}  // namespace pelorin
