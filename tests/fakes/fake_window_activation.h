#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instances/window_activation.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_instance_lock.h"

namespace pelorin::testing {

// The window system as a deferring start sees it: the running window shows from a time on
// the fake clock; of the announced windows, those in `existing` are still keyboard windows.
//
// Log entries (into the CallLog given, if any):
//   "windows.find 0x1,0x2 -> 0x2" / "windows.find  -> none"
//   "windows.activate 0x2 ok" / "windows.activate 0x2 refused"
class FakeWindowActivation final : public WindowActivation {
public:
    std::vector<InstanceWindow> existing;        // announced windows that still exist
    std::optional<InstanceWindow> foundByClass;  // what the platform finds itself
    std::chrono::microseconds shownFrom{0};      // none is found before this time
    bool activationTaken = true;
    std::vector<InstanceWindow> activated;

    FakeWindowActivation(CallLog* log, FakeClock& clock) : log_(log), clock_(clock) {}

    std::optional<InstanceWindow> find(std::span<const InstanceWindow> announced) override {
        std::optional<InstanceWindow> found;
        if (clock_.sinceStart() >= shownFrom) {
            for (const InstanceWindow window : announced) {
                if (std::find(existing.begin(), existing.end(), window) != existing.end()) {
                    found = window;
                    break;
                }
            }
            if (!found) found = foundByClass;
        }
        std::string list;
        for (const InstanceWindow window : announced) {
            list += (list.empty() ? "" : ",") + FakeInstanceLock::hex(window);
        }
        note("windows.find " + list + " -> " + (found ? FakeInstanceLock::hex(*found) : "none"));
        return found;
    }

    bool activate(InstanceWindow window) override {
        activated.push_back(window);
        note("windows.activate " + FakeInstanceLock::hex(window) +
             (activationTaken ? " ok" : " refused"));
        return activationTaken;
    }

private:
    void note(std::string entry) {
        if (log_) log_->add(std::move(entry));
    }

    CallLog* log_;
    FakeClock& clock_;
};

}  // namespace pelorin::testing
