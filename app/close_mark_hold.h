#pragma once

// The full-screen panel's close mark ends the program as a close does once it has been held
// for CloseMarkHoldTime, filling up meanwhile; let go sooner, it does nothing, so that a slip
// of the finger never ends the program. Portable: the times are arguments.

#include <chrono>
#include <optional>

#include "clock/clock.h"

namespace pelorin {

inline constexpr std::chrono::seconds CloseMarkHoldTime{2};

class CloseMarkHold {
public:
    void press(TimePoint now) { pressedAt_ = now; }
    void release() { pressedAt_.reset(); }

    // How far it is filled: 0 while not held, up to CloseMarkFillSteps (status_strip.h).
    int fill(TimePoint now) const;
    // Held for the whole time: the program ends.
    bool due(TimePoint now) const;
    // While held: when it fills by the next step, or is due; nothing otherwise.
    std::optional<TimePoint> nextWakeUp(TimePoint now) const;

private:
    std::optional<TimePoint> pressedAt_;
};

}  // namespace pelorin
