/*
 * Moves the focus through the keys of KeyLayout with focusTarget and checks that it goes to the
 * neighbour in list order, wraps at both ends and enters at an end when nothing is focused.
 * focusAfter builds the candidate list anew for each call, so the cases share no state.
 */
#include "ui/focus_order.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/key_layout.h"

namespace pelorin {
namespace {

using FocusCommand::FocusNext;
using FocusCommand::FocusPrevious;

// The keys stand in for the buttons: they are the candidates, in creation order.
std::optional<KeyId> focusAfter(FocusCommand command, std::optional<KeyId> current) {
    std::vector<KeyId> keys;
    for (const KeyDef& key : KeyLayout) keys.push_back(key.id);
    return focusTarget<KeyId>(command, keys, current);
}

struct FocusCase {
    FocusCommand command;
    std::optional<KeyId> current;
    KeyId expected;
};

class FocusWalk : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusWalk, MovesToTheNeighbouringKeyAndWrapsAtTheEnds) {
    const FocusCase& c = GetParam();
    EXPECT_EQ(focusAfter(c.command, c.current), c.expected);
}

// The neighbour is the next entry of the list and not the id plus one: the layout has no 22, 32,
// 33 or 42, so 21 leads to 23, 31 to 34 and 41 to 43.
INSTANTIATE_TEST_SUITE_P(
    OverTheLayout, FocusWalk,
    ::testing::Values(FocusCase{FocusNext, 1, 2}, FocusCase{FocusNext, 21, 23},
                      FocusCase{FocusNext, 31, 34}, FocusCase{FocusNext, 41, 43},
                      FocusCase{FocusNext, 45, 46}, FocusCase{FocusNext, 50, 51},
                      FocusCase{FocusNext, 55, 1}, FocusCase{FocusNext, std::nullopt, 1},
                      FocusCase{FocusPrevious, 1, 55}, FocusCase{FocusPrevious, 23, 21},
                      FocusCase{FocusPrevious, 46, 45}, FocusCase{FocusPrevious, 55, 54},
                      FocusCase{FocusPrevious, std::nullopt, 55},
                      // a focus window that is no candidate counts as no focus
                      FocusCase{FocusNext, 22, 1}, FocusCase{FocusPrevious, 22, 55}));

TEST(FocusTarget, NeedsACandidateAndStaysOnASingleOne) {
    const std::vector<int> none;
    EXPECT_FALSE(focusTarget<int>(FocusNext, none, std::nullopt).has_value());
    // The current value 3 isn't in the list, which would normally mean entering at an end, but an
    // empty list has no end to give.
    EXPECT_FALSE(focusTarget<int>(FocusPrevious, none, 3).has_value());
    const std::vector<int> one{7};
    EXPECT_EQ(focusTarget<int>(FocusNext, one, 7), 7);
    EXPECT_EQ(focusTarget<int>(FocusPrevious, one, 7), 7);
}

}  // namespace
}  // namespace pelorin
