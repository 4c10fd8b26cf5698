#pragma once

// A fake of the watch on the settings file's folder (settings/settings_watch.h): the test says
// which changes the next takeChanges hands out, at once or, given a clock, each at its time,
// when it may also edit the fake settings file first.
//
//   pelorin::testing::FakeSettingsWatch watch(&log);
//   watch.changes = {SettingsChange::Written};
//
// Entries of the CallLog, for a take that hands out changes:
//   watch.takeChanges -> Written, BeingWritten

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_watch.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"

namespace pelorin::testing {

class FakeSettingsWatch final : public SettingsWatch {
public:
    struct TimedChange {
        std::chrono::microseconds at;  // after the clock's start
        // What the watch tells; nothing for an edit that it does not hear of (which is done
        // at the first take after its time).
        std::optional<SettingsChange> change;
        std::function<void()> edit = {};  // done to the folder just before the change is told
    };

    // Scripting.
    std::vector<SettingsChange> changes;   // handed out by the next takeChanges
    std::deque<TimedChange> timedChanges;  // with a clock: handed out once their time has come
    std::optional<int> descriptor = 9;     // what readableDescriptor gives
    void* handle = nullptr;                // what signalledHandle gives

    explicit FakeSettingsWatch(CallLog* log = nullptr, FakeClock* clock = nullptr)
        : log_(log), clock_(clock) {}

    // With a clock: when the descriptor next has something to read (FakeMainWindow's
    // readableAt).
    std::optional<TimePoint> nextReadable() const {
        if (!changes.empty()) return clock_ ? clock_->now() : TimePoint{};
        for (const TimedChange& timed : timedChanges) {
            if (timed.change) return at(timed.at);
        }
        return std::nullopt;
    }

    std::optional<int> readableDescriptor() const override { return descriptor; }
    void* signalledHandle() const override { return handle; }

    std::vector<SettingsChange> takeChanges() override {
        std::vector<SettingsChange> taken = std::exchange(changes, {});
        while (clock_ && !timedChanges.empty() && at(timedChanges.front().at) <= clock_->now()) {
            const TimedChange timed = timedChanges.front();
            timedChanges.pop_front();
            if (timed.edit) timed.edit();
            if (timed.change) taken.push_back(*timed.change);
        }
        if (log_ && !taken.empty()) {
            std::string entry = "watch.takeChanges ->";
            for (std::size_t i = 0; i < taken.size(); ++i) {
                entry += (i == 0 ? " " : ", ") + name(taken[i]);
            }
            log_->add(std::move(entry));
        }
        return taken;
    }

private:
    static std::string name(SettingsChange change) {
        switch (change) {
        case SettingsChange::BeingWritten: return "BeingWritten";
        case SettingsChange::Written: return "Written";
        case SettingsChange::FolderChanged: return "FolderChanged";
        }
        return "?";
    }

    CallLog* log_;
    FakeClock* clock_;
};

}  // namespace pelorin::testing
