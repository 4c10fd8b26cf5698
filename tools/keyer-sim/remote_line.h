#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/keyer-sim/events.h"

namespace pelorin::keyersim {

// The end of the line that a byte is bound for.
enum class LineEnd : std::uint8_t { Keyer, Program };

// A byte that has reached its end, and when.
struct LineArrival {
    Micros time;
    LineEnd end;
    std::uint8_t byte;
    bool waitedOutStall = false;  // it would have arrived earlier, had the line not stalled
    friend bool operator==(const LineArrival&, const LineArrival&) = default;
};

// The network between the program's end of the serial line and a keyer far away, as a
// serial-over-network server at the keyer and a bridge at the program make it: each byte
// reaches the other end `delay` after it left, both ways, and while the line stalls (the
// connection left open, nothing getting through) nothing arrives at either end; what would
// have arrived meanwhile arrives at once when the stall is over. The pace of the serial line
// itself is the PacedLine's, before this one. Time is injected, as everywhere in the core.
class RemoteLine {
public:
    explicit RemoteLine(Micros delay = Micros{0}) : delay_(delay) {}

    Micros delay() const { return delay_; }

    // A byte leaves for the `to` end at `sent`, no earlier than the one sent that way before.
    void send(LineEnd to, std::uint8_t byte, Micros sent);

    // Nothing arrives anywhere from `now` for `length`. A stall asked for during another
    // lasts until the later of their ends.
    void stall(Micros now, Micros length);

    // When the next byte on its way arrives; nothing while none is on its way.
    std::optional<Micros> nextArrival() const;

    // The bytes that have arrived by `now`, in the order of their arrival (at the same time,
    // in the order they were due), taken off the line.
    std::vector<LineArrival> arrivedBy(Micros now);

    std::size_t onTheWay(LineEnd to) const { return direction(to).size(); }

private:
    struct OnTheWay {
        Micros due;  // sent + delay: when it arrives unless the line stalls then
        std::uint8_t byte;
    };
    struct Stall {
        Micros from;
        Micros until;
    };

    // When a byte due at `due` arrives: at the end of a stall that covers that moment.
    Micros arrivalOf(Micros due) const;
    std::deque<OnTheWay>& direction(LineEnd to) {
        return to == LineEnd::Keyer ? toKeyer_ : toProgram_;
    }
    const std::deque<OnTheWay>& direction(LineEnd to) const {
        return to == LineEnd::Keyer ? toKeyer_ : toProgram_;
    }

    Micros delay_;
    std::deque<OnTheWay> toKeyer_;
    std::deque<OnTheWay> toProgram_;
    // In time order, none overlapping: a byte sent late (its time lies a little before the
    // call that sends it) may still fall into one that has ended, so none is forgotten.
    std::vector<Stall> stalls_;
};

// The transcript's words for a stall asked for, and for the bytes that waited it out, where
// the arrivals hold any ("the line is back: what waited arrives at once, 31 bytes at the
// keyer and 1 at the program").
std::string stallText(Micros length);
std::optional<std::string> stallOverText(std::span<const LineArrival> arrivals);

}  // namespace pelorin::keyersim
