#pragma once

// The program's one clock: the time that the keyer's pump keeps to (its pace, the wait for an
// answer, the retries), that the memory texts' follower retries by, that a start waits for
// another instance's window by, and that the shutdown's bounded wait sleeps by. A seam, so that
// the tests run on a clock of their own. The machine's clock is the standard library's
// monotonic one, the same on every platform.

#include <chrono>
#include <optional>
#include <thread>

namespace pelorin {

using TimePoint = std::chrono::steady_clock::time_point;

// Moves `wake` to `time` where that comes sooner: the next wake-up of several parts' times.
inline void takeEarlier(std::optional<TimePoint>& wake, std::optional<TimePoint> time) {
    if (time && (!wake || *time < *wake)) wake = time;
}

class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint now() = 0;
    // Returns once the time has come; at once when it has passed.
    virtual void sleepUntil(TimePoint time) = 0;
};

class SteadyClock final : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint time) override { std::this_thread::sleep_until(time); }
};

}  // namespace pelorin
