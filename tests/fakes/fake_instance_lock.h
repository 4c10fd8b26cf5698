#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "instances/instance_lock.h"
#include "tests/fakes/call_log.h"

namespace pelorin::testing {

// The running instances as a test describes them: what each join finds, in turn (the last
// one again once they are used up), and the windows they have announced.
//
// Log entries (into the CallLog given, if any):
//   "instances.join -> Alone" / "-> BesideOthers" / "-> Unavailable"
//   "instances.leave"
//   "instances.announce 0x2a"
class FakeInstanceLock final : public InstanceLock {
public:
    std::vector<JoinResult> joins{JoinResult::Alone};
    std::vector<InstanceWindow> announced;  // oldest first
    bool joined = false;                    // counted as running now

    explicit FakeInstanceLock(CallLog* log = nullptr) : log_(log) {}

    JoinResult join() override {
        const JoinResult result = joins[std::min(next_++, joins.size() - 1)];
        joined = result != JoinResult::Unavailable;
        note("instances.join -> " + std::string(name(result)));
        return result;
    }
    void leave() override {
        joined = false;
        note("instances.leave");
    }
    void announceWindow(InstanceWindow window) override {
        announced.push_back(window);
        note("instances.announce " + hex(window));
    }
    std::vector<InstanceWindow> announcedWindows() override { return announced; }

    static std::string hex(InstanceWindow window) {
        static constexpr char Digits[] = "0123456789abcdef";
        std::string text;
        do {
            text.insert(text.begin(), Digits[window % 16]);
            window /= 16;
        } while (window != 0);
        return "0x" + text;
    }

private:
    static const char* name(JoinResult result) {
        switch (result) {
        case JoinResult::Alone: return "Alone";
        case JoinResult::BesideOthers: return "BesideOthers";
        case JoinResult::Unavailable: return "Unavailable";
        }
        return "?";
    }
    void note(std::string entry) {
        if (log_) log_->add(std::move(entry));
    }

    CallLog* log_;
    std::size_t next_ = 0;
};

}  // namespace pelorin::testing
