#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "tools/keyer-sim/morse_code.h"

namespace pelorin::keyersim {

// Time since the simulator started. The core never reads a clock: every call is told the time.
using Micros = std::chrono::microseconds;

namespace event {
struct Received {  // a byte arrived (the transcript shows it with --raw)
    std::uint8_t byte;
};
struct Report {  // a command, or something worth saying, in plain words
    std::string text;
};
struct SignStarted {  // a character begins to be keyed
    std::uint8_t byte;
    MorseSign sign;
};
struct WordSpace {};  // a space begins to be keyed (a gap of 4 dots after the character gap)
struct KeyDown {};
struct KeyUp {};
struct Active {};  // the keyer starts keying after being idle
struct Idle {};    // the keyer has keyed out its buffer, including the last gap
// A byte the keyer sends back to the host, and what it is.
struct Reply {
    enum class Kind { Version, Status, Echo };
    std::uint8_t byte;
    Kind kind;
};
}  // namespace event

using Event = std::variant<event::Received, event::Report, event::SignStarted, event::WordSpace,
                           event::KeyDown, event::KeyUp, event::Active, event::Idle, event::Reply>;

struct TimedEvent {
    Micros time;
    Event event;
};

}  // namespace pelorin::keyersim
