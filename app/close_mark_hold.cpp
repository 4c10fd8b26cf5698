/*
 * Derives everything from the time of the press: how many steps are filled, whether the hold is
 * complete and when to look again.
 */
#include "app/close_mark_hold.h"

#include <algorithm>

#include "ui/status_strip.h"

namespace pelorin {
namespace {

constexpr auto StepTime =
    std::chrono::duration_cast<std::chrono::microseconds>(CloseMarkHoldTime) / CloseMarkFillSteps;

}  // namespace

int CloseMarkHold::fill(TimePoint now) const {
    if (!pressedAt_ || now < *pressedAt_) return 0;
    const auto steps = (now - *pressedAt_) / StepTime;
    return static_cast<int>(std::min<std::int64_t>(steps, CloseMarkFillSteps));
}

bool CloseMarkHold::due(TimePoint now) const {
    return pressedAt_ && now - *pressedAt_ >= CloseMarkHoldTime;
}

std::optional<TimePoint> CloseMarkHold::nextWakeUp(TimePoint now) const {
    if (!pressedAt_) return std::nullopt;
    // Counted from the press, not from now, so that late runs add no drift.
    return *pressedAt_ + (fill(now) + 1) * StepTime;
}

}  // namespace pelorin
