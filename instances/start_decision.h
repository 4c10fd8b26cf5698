#pragma once

// Whether a start runs or leaves the keyer to the instance that runs already: a start that
// probes the ports (no --port) while another instance runs for the same user on the same
// display or session opens no port; it brings the running window to the front and ends. A
// start with --port runs beside the others (two keyers, two ports) and counts as running.

#include <chrono>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "instances/instance_lock.h"
#include "instances/window_activation.h"

namespace pelorin {

enum class StartDecision {
    Run,               // no other instance runs, or the port is pinned
    RunUnchecked,      // no lock could be had: runs as a start did before there was one
    BroughtForward,    // another runs: its window was brought to the front
    WindowNotBrought,  // another runs, but its window did not show within the wait, or the
                       // window system took no request to bring it forward
};

constexpr bool runs(StartDecision decision) {
    return decision == StartDecision::Run || decision == StartDecision::RunUnchecked;
}

// How long a deferring start waits for the running instance's window, which shows only once
// that instance has connected to its keyer, and how often it looks.
inline constexpr std::chrono::milliseconds RunningWindowWait{5000};
inline constexpr std::chrono::milliseconds RunningWindowLookInterval{50};

// Joins the running instances, and for a start without a pinned port that is not alone
// leaves them again and brings the oldest running window to the front; if every instance has
// ended before their window showed, this start runs after all. Touches no port.
StartDecision decideStart(InstanceLock& lock, WindowActivation& windows, Clock& clock,
                          bool portPinned);

// What standard error says of the decision (Linux), a line, or nothing for a start that runs
// as usual: where: "display :0"; problem: why no lock could be had.
std::string startReport(StartDecision decision, std::string_view where, std::string_view problem);

}  // namespace pelorin
