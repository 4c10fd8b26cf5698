#pragma once

// The time that the keyer's pump keeps to (its pace, the wait for an answer, the retries) and
// that the shutdown's bounded wait sleeps by: a seam, so that the tests run on a clock of their
// own. The machine's clock is the standard library's monotonic one, the same on every platform.

#include <chrono>
#include <thread>

namespace pelorin {

using KeyerTime = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;

    virtual KeyerTime now() = 0;
    // Returns once the time has come; at once when it has passed.
    virtual void sleepUntil(KeyerTime time) = 0;
};

class SteadyClock final : public Clock {
public:
    KeyerTime now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(KeyerTime time) override { std::this_thread::sleep_until(time); }
};

}  // namespace pelorin
