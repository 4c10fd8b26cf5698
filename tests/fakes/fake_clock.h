#pragma once

// A clock that moves only when told (clock/clock.h), from its start at TimePoint{}; its
// sleeps move it at once and go into the CallLog given, if any:
//   clock.sleep 27501us
// The other fakes take the time from it: the serial port stamps its writes and hands out the
// keyer's bytes when their time has come, and the window moves it to the end of each wait.

#include <chrono>
#include <string>

#include "clock/clock.h"
#include "tests/fakes/call_log.h"

namespace pelorin::testing {

// The time `since` after the fake clock's start.
constexpr TimePoint at(std::chrono::microseconds since) { return TimePoint{} + since; }

class FakeClock final : public Clock {
public:
    explicit FakeClock(CallLog* log = nullptr) : log_(log) {}

    TimePoint now() override { return now_; }

    void sleepUntil(TimePoint time) override {
        if (log_) {
            const auto length =
                std::chrono::duration_cast<std::chrono::microseconds>(time - now_).count();
            log_->add("clock.sleep " + std::to_string(length > 0 ? length : 0) + "us");
        }
        advanceTo(time);
    }

    // Moves the clock on to the time; a time that has passed leaves it where it is.
    void advanceTo(TimePoint time) {
        if (time > now_) now_ = time;
    }

    std::chrono::microseconds sinceStart() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(now_ - TimePoint{});
    }

private:
    CallLog* log_;
    TimePoint now_{};
};

}  // namespace pelorin::testing
