/*
 * Pins the class name built from a window's number and the two accelerator identifiers that stand
 * for focus commands.
 */
#include "ui/win32_window_identifiers.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using FocusCommand::FocusNext;
using FocusCommand::FocusPrevious;

TEST(WindowClassName, EndsInTheWindowNumberInDecimal) {
    EXPECT_TRUE(windowClassName(0) == u"WindowClass_0");
    EXPECT_TRUE(windowClassName(1) == u"WindowClass_1");
    EXPECT_TRUE(windowClassName(407) == u"WindowClass_407");
    // The largest unsigned 32-bit number; a signed conversion would print -1.
    EXPECT_TRUE(windowClassName(4294967295u) == u"WindowClass_4294967295");
}

TEST(FocusCommand, IsKnownByItsAcceleratorIdentifier) {
    EXPECT_EQ(focusCommandFromId(64001), FocusNext);
    EXPECT_EQ(focusCommandFromId(64002), FocusPrevious);
    // 64000 and 64003 lie directly beside the two known identifiers.
    for (unsigned id : {0u, 1u, 64000u, 64003u}) EXPECT_FALSE(focusCommandFromId(id)) << id;
}

}  // namespace
}  // namespace pelorin
