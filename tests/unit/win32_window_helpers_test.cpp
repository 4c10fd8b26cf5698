/*
 * Checks three independent pure functions, for window class names, scaled division and focus
 * commands, without creating a window.
 */
#include "ui/win32_window_helpers.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using FocusCommand::FocusNext;
using FocusCommand::FocusPrevious;

TEST(WindowClassName, EndsInTheWindowNumberInDecimal) {
    EXPECT_TRUE(windowClassName(0) == u"WindowClass_0");
    EXPECT_TRUE(windowClassName(1) == u"WindowClass_1");
    EXPECT_TRUE(windowClassName(407) == u"WindowClass_407");
    // The largest 32-bit number must not come out as a negative one.
    EXPECT_TRUE(windowClassName(4294967295u) == u"WindowClass_4294967295");
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesADivisionByZero) {
    EXPECT_EQ(mulDiv(3, 1, 2), 2);
    EXPECT_EQ(mulDiv(-3, 1, 2), -2);
    EXPECT_EQ(mulDiv(3, 1, -2), -2);
    EXPECT_EQ(mulDiv(5, 1, 4), 1);
    EXPECT_EQ(mulDiv(7, 1, 4), 2);
    EXPECT_EQ(mulDiv(1, 1, 0), -1);
    // The result 4294967294 does not fit 32 bits and gives -1, the same value as a division by
    // zero.
    EXPECT_EQ(mulDiv(0x7fffffff, 2, 1), -1);
}

TEST(FocusCommand, IsKnownByItsAcceleratorIdentifier) {
    EXPECT_EQ(focusCommandFromId(64001), FocusNext);
    EXPECT_EQ(focusCommandFromId(64002), FocusPrevious);
    // Zero and the direct neighbours of the two identifiers must give no command.
    for (unsigned id : {0u, 1u, 64000u, 64003u}) EXPECT_FALSE(focusCommandFromId(id)) << id;
}

}  // namespace
}  // namespace pelorin
