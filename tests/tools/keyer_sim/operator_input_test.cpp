/*
 * Checks how typed text becomes the simulator's actions. operatorAction judges one whole line and
 * gives a paddle touch, a line stall or the line itself as not understood; OperatorInput takes
 * text in pieces and gives the actions of the lines completed so far. The PrintTo functions make a
 * failed comparison readable.
 */
#include "tools/keyer-sim/operator_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace pelorin::keyersim {

// The PrintTo functions stand outside the unnamed namespace because GoogleTest finds them by
// argument-dependent lookup, which searches the namespace of the type.
void PrintTo(const PaddleTouch& touch, std::ostream* out) {
    *out << "paddle held " << touch.held.count() << " us";
}
void PrintTo(const LineStall& stall, std::ostream* out) {
    *out << "line stalled for " << stall.length.count() << " us";
}
void PrintTo(const NotUnderstood& line, std::ostream* out) {
    *out << "not understood: " << line.line;
}

namespace {

using ::testing::ElementsAre;

struct LineCase {
    const char* line;
    OperatorAction action;
};

// Times are typed in milliseconds and kept in microseconds: "paddle 250" gives 250'000. Both
// commands take up to 60000, but 0 is accepted only for a paddle, where it equals giving no time;
// a stall must have a time of at least 1.
TEST(OperatorAction, OfEachLine) {
    const LineCase cases[] = {
        {"paddle", PaddleTouch{}},
        {"  paddle\t", PaddleTouch{}},
        {"paddle\r", PaddleTouch{}},
        {"paddle 250", PaddleTouch{Micros{250'000}}},
        {"paddle 0", PaddleTouch{}},
        {"paddle 60000", PaddleTouch{Micros{60'000'000}}},
        {"paddle 60001", NotUnderstood{"paddle 60001"}},
        {"paddle 050", NotUnderstood{"paddle 050"}},
        {"paddle -5", NotUnderstood{"paddle -5"}},
        {"paddle 5 6", NotUnderstood{"paddle 5 6"}},
        {"Paddle", NotUnderstood{"Paddle"}},
        {"paddles", NotUnderstood{"paddles"}},
        {"stall 5000", LineStall{Micros{5'000'000}}},
        {" stall\t1 ", LineStall{Micros{1'000}}},
        {"stall 60000", LineStall{Micros{60'000'000}}},
        {"stall 60001", NotUnderstood{"stall 60001"}},
        {"stall 0", NotUnderstood{"stall 0"}},
        {"stall", NotUnderstood{"stall"}},
        {"stall 5 6", NotUnderstood{"stall 5 6"}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(operatorAction(c.line), c.action) << c.line;
}

TEST(OperatorInput, GivesTheLinesAsTheyAreCompletedAndSkipsBlankOnes) {
    OperatorInput input;
    EXPECT_TRUE(input.add("pad").empty());
    EXPECT_THAT(
        input.add("dle\n\n  \npaddle 10\nxy"),
        ElementsAre(OperatorAction{PaddleTouch{}}, OperatorAction{PaddleTouch{Micros{10'000}}}));
    // The "xy" that had no line end above was kept, and joins this "z".
    EXPECT_THAT(input.add("z\n"), ElementsAre(OperatorAction{NotUnderstood{"xyz"}}));
}

TEST(OperatorInput, AnOverlongLineIsNotUnderstoodAndTheNextOneIs) {
    OperatorInput input;
    const std::vector<OperatorAction> actions = input.add(std::string(10'000, 'p') + "\npaddle\n");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<NotUnderstood>(actions[0]));
    EXPECT_EQ(actions[1], OperatorAction{PaddleTouch{}});
}

}  // namespace
}  // namespace pelorin::keyersim
