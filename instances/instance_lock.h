#pragma once

// Which instances of the program run for this user on this display (Linux) or in this
// session (Windows): a seam over a lock that every running instance holds (a shared flock
// on a file in the user's runtime folder; a named mutex in the session's namespace), so that
// the start's decision (start_decision.h) is tested on a fake.

#include <vector>

#include "instances/window_activation.h"

namespace pelorin {

enum class JoinResult {
    Alone,         // no other instance was counted: this one is the first
    BesideOthers,  // another instance was counted already
    Unavailable,   // no lock could be had here (nothing is counted)
};

class InstanceLock {
public:
    virtual ~InstanceLock() = default;

    // Counts this process among the running instances until leave() or the end of the object,
    // and says, in the same step, whether another was counted already: of two starts at the
    // same moment exactly one is Alone.
    virtual JoinResult join() = 0;
    // No longer counts this process (a start that defers).
    virtual void leave() = 0;
    // Tells later starts this instance's window, until the end of the object. A platform whose
    // starts find the window by its class and title (Win32) keeps nothing.
    virtual void announceWindow(InstanceWindow window) = 0;
    // The windows that running instances have announced, oldest first; perhaps some of an
    // instance that ended without a word.
    virtual std::vector<InstanceWindow> announcedWindows() = 0;
};

}  // namespace pelorin
