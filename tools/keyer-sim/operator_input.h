#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/keyer-sim/events.h"

namespace pelorin::keyersim {

// The longest hold of the paddle, and the longest stall of the line, that a line may ask for.
inline constexpr Micros LongestPaddleHold{60'000'000};
inline constexpr Micros LongestLineStall{60'000'000};

// What the operator does at the keyer, or to the line, one line on the simulator's standard
// input each:
//   paddle        touch the paddle and let go at once
//   paddle MS     touch it and hold it for MS milliseconds (up to 60000)
//   stall MS      nothing passes the line either way for MS milliseconds (1 to 60000)
struct PaddleTouch {
    Micros held{0};
    friend bool operator==(const PaddleTouch&, const PaddleTouch&) = default;
};
struct LineStall {
    Micros length{0};
    friend bool operator==(const LineStall&, const LineStall&) = default;
};
struct NotUnderstood {
    std::string line;
    friend bool operator==(const NotUnderstood&, const NotUnderstood&) = default;
};
using OperatorAction = std::variant<PaddleTouch, LineStall, NotUnderstood>;

// One line, without its line end; spaces and tabs around the words do not matter.
OperatorAction operatorAction(std::string_view line);

// Standard input as it comes, in pieces: the actions of the lines completed so far. Blank
// lines are none; a line longer than a few kilobytes is not understood.
class OperatorInput {
public:
    std::vector<OperatorAction> add(std::string_view bytes);

private:
    std::string partial_;
    bool overlong_ = false;
};

}  // namespace pelorin::keyersim
