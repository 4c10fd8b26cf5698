/*
 * Settles whether a start runs by joining the lock, and polls for the other instance's window when
 * it has to defer. decideStart joins first; a deferring start leaves again and turns the result of
 * waitForRunningWindow into a decision. Whenever the answer is Run the lock is still joined, so
 * later starts count this instance.
 */
#include "instances/start_decision.h"

#include <optional>
#include <vector>

namespace pelorin {
namespace {

// While a deferring start waits for the running window: the window once it shows, or the
// end of the wait; and when the instances it deferred to have all ended meanwhile, this start
// runs after all (it has joined as the first).
enum class WaitEnd { WindowShown, AloneNow, TimeUp };

struct WaitResult {
    WaitEnd end;
    InstanceWindow window = 0;
};

WaitResult waitForRunningWindow(InstanceLock& lock, WindowActivation& windows, Clock& clock) {
    const TimePoint deadline = clock.now() + RunningWindowWait;
    for (;;) {
        const std::vector<InstanceWindow> announced = lock.announcedWindows();
        if (const std::optional<InstanceWindow> window = windows.find(announced)) {
            return {WaitEnd::WindowShown, *window};
        }
        // Joining is the test for whether the others have ended, and Alone keeps the lock held.
        // Another result has to be undone before the next round, since a join while joined already
        // reports BesideOthers without looking.
        if (lock.join() == JoinResult::Alone) return {WaitEnd::AloneNow};
        lock.leave();
        const TimePoint next = clock.now() + RunningWindowLookInterval;
        // If the looks themselves took no time, the last would come at 5000 ms: the next would
        // fall at 5050, past the deadline.
        if (next > deadline) return {WaitEnd::TimeUp};
        clock.sleepUntil(next);
    }
}

}  // namespace

StartDecision decideStart(InstanceLock& lock, WindowActivation& windows, Clock& clock,
                          bool portPinned) {
    switch (lock.join()) {
    case JoinResult::Unavailable: return StartDecision::RunUnchecked;
    case JoinResult::Alone: return StartDecision::Run;
    case JoinResult::BesideOthers:
        if (portPinned) return StartDecision::Run;
        break;
    }
    lock.leave();
    const WaitResult waited = waitForRunningWindow(lock, windows, clock);
    switch (waited.end) {
    case WaitEnd::AloneNow: return StartDecision::Run;
    case WaitEnd::WindowShown:
        // The request is made once; when it fails, the start still ends rather than runs.
        if (windows.activate(waited.window)) return StartDecision::BroughtForward;
        break;
    case WaitEnd::TimeUp: break;
    }
    return StartDecision::WindowNotBrought;
}

std::string startReport(StartDecision decision, std::string_view where, std::string_view problem) {
    const std::string running = "pelorin-touch: already running on " + std::string(where);
    switch (decision) {
    case StartDecision::Run: return {};
    case StartDecision::RunUnchecked:
        return "pelorin-touch: cannot tell whether the program runs already (" +
               std::string(problem) + "); starting all the same\n";
    case StartDecision::BroughtForward: return running + "; its window was brought forward\n";
    case StartDecision::WindowNotBrought:
        return running + "; its window could not be brought forward\n";
    }
    return {};
}

}  // namespace pelorin
