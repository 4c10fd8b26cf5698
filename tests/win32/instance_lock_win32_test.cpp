// The Windows instance lock on Windows' own named mutex: two lock objects in one process hold
// two handles, which count as two programs.

#include "instances/instance_lock_win32.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(Win32InstanceLock, TheFirstIsAloneAndEveryLaterOneBesideItUntilAllHaveEnded) {
    Win32InstanceLock first;
    Win32InstanceLock pinned;
    Win32InstanceLock deferring;
    ASSERT_EQ(first.join(), JoinResult::Alone);
    EXPECT_EQ(pinned.join(), JoinResult::BesideOthers);
    EXPECT_EQ(deferring.join(), JoinResult::BesideOthers);
    deferring.leave();
    first.leave();
    // The name lives while any program holds it: the pinned one still runs.
    EXPECT_EQ(Win32InstanceLock().join(), JoinResult::BesideOthers);
    pinned.leave();
    EXPECT_EQ(Win32InstanceLock().join(), JoinResult::Alone);
    EXPECT_TRUE(Win32InstanceLock().announcedWindows().empty());
}

}  // namespace
}  // namespace pelorin
