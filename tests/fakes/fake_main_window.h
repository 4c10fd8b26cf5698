#pragma once

// A fake of the window seam (ui/main_window.h): the test scripts the events that waitEvent
// hands out; the fake records every call, also into a shared CallLog if given, and keeps
// the title and the labels as a real window would show them.
//
//   pelorin::testing::FakeMainWindow window(&log);
//   window.events = {clickEvent(12), CloseEvent};
//
// Given a clock, the fake waits as a real window does: `events` come at once, then each of
// `timedEvents` at its time; a wait with a time-out ends when it passes, and a wait ends when
// a watched descriptor has something to read (readableAt says when), each moving the clock on.
//
// Entries of the CallLog:
//   window.open Pelorin-Tastatur (COM5)        window.open Pelorin-Tastatur (COM5) -> failed
//   window.loadKeyFont    window.createKeys 51    window.setKeyLabel 48 14    window.destroy
//   window.setTitle Pelorin-Tastatur (COM5, Keyer antwortet nicht)
//   window.watchReadable 7    window.unwatchReadable 7
//   window.watchSignalled 81    window.unwatchSignalled 81    (the handle's value)
//   window.waitEvent -> Click 12      window.waitEvent -> Close      window.waitEvent -> Ignored
//   window.waitEvent -> PointerDown 51    window.waitEvent -> PointerUp 51
//   window.waitEvent -> time-out (Ignored)        window.waitEvent -> readable (Ignored)
//   window.waitEvent -> signalled (Ignored)
//   window.waitEvent -> nothing left (Close)
//   window.waitEvent -> session end (Ignored)     window.waitEvent -> DisplayLost
//
// The session can end during a waitEvent (sessionEndsAtWait, or with a clock sessionEndsAt),
// as Windows ends it: the fake runs the action given to onSessionEnd and gives Ignored; the
// script goes on after it.
//
// A script that runs out is a failure: the first waitEvent past its end (or, with a clock,
// past `lastTime`) fails the test and gives a Close, and a second one, from a loop that went
// on after that Close, throws, so that the loop ends now instead of at the test's time-out.
// So does a loop that waits again and again without the time moving on.
//
// showKeyLooks goes into no CallLog: the fake keeps each key's look (look(key); Normal until
// shown otherwise) and every look shown, with the clock's time where it has one (shownLooks);
// nor does showStrip: the fake keeps every strip shown, with its time (shownStrips).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_clock.h"
#include "ui/main_window.h"

namespace pelorin::testing {

class FakeMainWindow final : public MainWindow {
public:
    // Scripting.
    std::deque<WindowEvent> events;  // handed out by waitEvent, oldest first
    bool openFails = false;          // the window cannot be created
    // With a clock: how long the window takes to open, as a real window does.
    std::chrono::microseconds openTakes{0};
    std::optional<int> sessionEndsAtWait;  // during this waitEvent, counted from 1
    // With a clock: the session ends during the wait that reaches this time.
    std::optional<std::chrono::microseconds> sessionEndsAt;
    // With a clock: events at times after its start, handed out once `events` is empty.
    std::deque<std::pair<std::chrono::microseconds, WindowEvent>> timedEvents;
    // With a clock: when a watched descriptor next has something to read (nothing: never).
    std::function<std::optional<TimePoint>(int descriptor)> readableAt;
    // With a clock: when a watched handle is next signalled (nothing: never).
    std::function<std::optional<TimePoint>(void* handle)> signalledAt;
    // How many characters of a label fit its key (labelFits).
    std::size_t labelFitsCharacters = 4;
    // With a clock: a wait that would end later than this has run out of script.
    std::chrono::microseconds lastTime{std::chrono::seconds(60)};
    bool fullScreen = false;  // the window has the strip

    explicit FakeMainWindow(CallLog* log = nullptr, FakeClock* clock = nullptr)
        : log_(log), clock_(clock) {}

    // What the window shows.
    bool isOpen() const { return open_; }
    const std::u16string& title() const { return title_; }
    // The key's label; nothing for a key without a button.
    std::optional<std::u16string> label(KeyId key) const {
        const auto found = labels_.find(key);
        if (found == labels_.end()) return std::nullopt;
        return found->second;
    }
    // Every label given to a key after its creation, in order.
    std::vector<std::u16string> relabels(KeyId key) const {
        const auto found = relabels_.find(key);
        return found == relabels_.end() ? std::vector<std::u16string>{} : found->second;
    }
    KeyLook look(KeyId key) const {
        const auto found = looks_.find(key);
        return found == looks_.end() ? KeyLook::Normal : found->second;
    }
    struct TimedLook {
        std::chrono::microseconds at;  // since the clock's start; 0 without a clock
        ShownKeyLook look;
        friend bool operator==(const TimedLook&, const TimedLook&) = default;
    };
    const std::vector<TimedLook>& shownLooks() const { return shownLooks_; }
    struct TimedLabel {
        std::chrono::microseconds at;  // since the clock's start; 0 without a clock
        KeyId key;
        std::u16string label;
        friend bool operator==(const TimedLabel&, const TimedLabel&) = default;
    };
    // Every label given to a key after its creation, with the clock's time where it has one.
    const std::vector<TimedLabel>& timedLabels() const { return timedLabels_; }
    struct TimedStrip {
        std::chrono::microseconds at;  // since the clock's start; 0 without a clock
        StatusStrip strip;
    };
    const std::vector<TimedStrip>& shownStrips() const { return shownStrips_; }
    int waitCount() const { return waitCount_; }
    const std::set<int>& watched() const { return watched_; }
    const std::set<void*>& watchedHandles() const { return watchedHandles_; }
    bool hasSessionEndAction() const { return static_cast<bool>(sessionEnd_); }

    // MainWindow.

    bool open(std::u16string_view title) override {
        if (clock_ != nullptr && openTakes.count() > 0)
            clock_->advanceTo(clock_->now() + openTakes);
        title_ = title;
        open_ = !openFails;
        note("window.open " + narrow(title_) + (open_ ? "" : " -> failed"));
        return open_;
    }

    bool loadKeyFont() override {
        note("window.loadKeyFont");
        return true;
    }

    void createKeys(std::span<const KeyDef> keys) override {
        note("window.createKeys " + std::to_string(keys.size()));
        if (!open_) return;  // no parent for the buttons
        for (const KeyDef& key : keys) labels_[key.id] = std::u16string{key.label};
    }

    void setKeyLabel(KeyId key, std::u16string_view label) override {
        note("window.setKeyLabel " + std::to_string(key) + " " + narrow(label));
        const auto found = labels_.find(key);
        if (found == labels_.end()) return;
        found->second = std::u16string{label};
        relabels_[key].emplace_back(label);
        timedLabels_.push_back({clock_ ? clock_->sinceStart() : std::chrono::microseconds(0), key,
                                std::u16string{label}});
    }

    bool labelFits(KeyId key, std::u16string_view label) override {
        return labels_.count(key) != 0 && label.size() <= labelFitsCharacters;
    }

    void destroy() override {
        note("window.destroy");
        open_ = false;
        labels_.clear();
        looks_.clear();
    }

    WindowEvent waitEvent(std::optional<std::chrono::microseconds> timeout) override {
        ++waitCount_;
        if (sessionEndsAtWait == waitCount_) {
            note("window.waitEvent -> session end (Ignored)");
            if (sessionEnd_) sessionEnd_();
            return IgnoredEvent;
        }
        if (!events.empty()) return handOut(events);
        if (!clock_) return timedEvents.empty() ? ranOut() : handOut(timedEvents);

        // The first of what ends the wait: a timed event, the time-out, a watched descriptor.
        enum class End { Event, TimeOut, Readable, Signalled, SessionEnd };
        std::optional<std::pair<TimePoint, End>> end;
        const auto consider = [&end](std::optional<TimePoint> time, End what) {
            if (time && (!end || *time < end->first)) end = {*time, what};
        };
        if (sessionEndsAt) consider(at(*sessionEndsAt), End::SessionEnd);
        if (!timedEvents.empty()) consider(at(timedEvents.front().first), End::Event);
        if (timeout) consider(clock_->now() + *timeout, End::TimeOut);
        for (const int descriptor : watched_) {
            if (readableAt) consider(readableAt(descriptor), End::Readable);
        }
        for (void* const handle : watchedHandles_) {
            if (signalledAt) consider(signalledAt(handle), End::Signalled);
        }
        if (!end || end->first > at(lastTime)) return ranOut();
        if (end->first <= clock_->now()) {
            if (++waitsAtOneTime_ > 20) {
                throw std::logic_error(
                    "the event loop waits again and again without time "
                    "passing");
            }
        } else {
            waitsAtOneTime_ = 0;
        }
        clock_->advanceTo(end->first);
        switch (end->second) {
        case End::Event: return handOut(timedEvents);
        case End::TimeOut: note("window.waitEvent -> time-out (Ignored)"); break;
        case End::Readable: note("window.waitEvent -> readable (Ignored)"); break;
        case End::Signalled: note("window.waitEvent -> signalled (Ignored)"); break;
        case End::SessionEnd:
            sessionEndsAt.reset();
            note("window.waitEvent -> session end (Ignored)");
            if (sessionEnd_) sessionEnd_();
            break;
        }
        return IgnoredEvent;
    }

    void showKeyLooks(std::span<const ShownKeyLook> looks) override {
        for (const ShownKeyLook& look : looks) {
            if (labels_.count(look.key) == 0) continue;  // no button
            looks_[look.key] = look.look;
            shownLooks_.push_back(
                {clock_ ? clock_->sinceStart() : std::chrono::microseconds(0), look});
        }
    }

    void showStrip(const StatusStrip& strip) override {
        shownStrips_.push_back(
            {clock_ ? clock_->sinceStart() : std::chrono::microseconds(0), strip});
    }

    bool hasStrip() const override { return fullScreen; }

    void setTitle(std::u16string_view title) override {
        title_ = title;
        note("window.setTitle " + narrow(title_));
    }

    void watchReadable(int descriptor) override {
        watched_.insert(descriptor);
        note("window.watchReadable " + std::to_string(descriptor));
    }

    void unwatchReadable(int descriptor) override {
        watched_.erase(descriptor);
        note("window.unwatchReadable " + std::to_string(descriptor));
    }

    void watchSignalled(void* handle) override {
        watchedHandles_.insert(handle);
        note("window.watchSignalled " + std::to_string(reinterpret_cast<std::uintptr_t>(handle)));
    }

    void unwatchSignalled(void* handle) override {
        watchedHandles_.erase(handle);
        note("window.unwatchSignalled " + std::to_string(reinterpret_cast<std::uintptr_t>(handle)));
    }

    void onSessionEnd(std::function<void()> action) override { sessionEnd_ = std::move(action); }

private:
    static std::string narrow(std::u16string_view text) {
        return {text.begin(), text.end()};  // the tests' texts are ASCII
    }

    static std::string describe(const WindowEvent& event) {
        switch (event.kind) {
        case WindowEventKind::Click: return "Click " + std::to_string(event.key);
        case WindowEventKind::Close: return "Close";
        case WindowEventKind::Ignored: return "Ignored";
        case WindowEventKind::DisplayLost: return "DisplayLost";
        case WindowEventKind::PointerDown: return "PointerDown " + std::to_string(event.key);
        case WindowEventKind::PointerUp: return "PointerUp " + std::to_string(event.key);
        case WindowEventKind::CloseMarkPressed: return "CloseMarkPressed";
        case WindowEventKind::CloseMarkReleased: return "CloseMarkReleased";
        }
        return "?";
    }

    void note(std::string entry) {
        if (log_) log_->add(std::move(entry));
    }

    WindowEvent handOut(std::deque<WindowEvent>& queue) {
        const WindowEvent event = queue.front();
        queue.pop_front();
        note("window.waitEvent -> " + describe(event));
        return event;
    }

    WindowEvent handOut(std::deque<std::pair<std::chrono::microseconds, WindowEvent>>& queue) {
        const WindowEvent event = queue.front().second;
        queue.pop_front();
        note("window.waitEvent -> " + describe(event));
        return event;
    }

    WindowEvent ranOut() {
        // A real window would block here for ever.
        if (ranOut_) throw std::logic_error("the event loop went on after a Close");
        ranOut_ = true;
        ADD_FAILURE() << "waitEvent after the scripted events ran out: a script without a "
                         "Close, or a loop that does not end on one";
        note("window.waitEvent -> nothing left (Close)");
        return CloseEvent;
    }

    CallLog* log_;
    FakeClock* clock_;
    std::set<int> watched_;
    std::set<void*> watchedHandles_;
    int waitsAtOneTime_ = 0;
    bool open_ = false;
    std::u16string title_;
    std::map<KeyId, std::u16string> labels_;
    std::map<KeyId, std::vector<std::u16string>> relabels_;
    std::map<KeyId, KeyLook> looks_;
    std::vector<TimedLook> shownLooks_;
    std::vector<TimedLabel> timedLabels_;
    std::vector<TimedStrip> shownStrips_;
    std::function<void()> sessionEnd_;
    int waitCount_ = 0;
    bool ranOut_ = false;  // waitEvent has given the Close past the script's end
};

}  // namespace pelorin::testing
