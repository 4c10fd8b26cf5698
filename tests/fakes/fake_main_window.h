#pragma once

// A fake of the window seam (ui/main_window.h): the test scripts the events that waitEvent
// hands out; the fake records every call, also into a shared CallLog if given, and keeps
// the title and the labels as a real window would show them.
//
//   pelorin::testing::FakeMainWindow window(&log);
//   window.events = {clickEvent(12), CloseEvent};
//
// Entries of the CallLog:
//   window.open Pelorin-Tastatur (COM5)        window.open Pelorin-Tastatur (COM5) -> failed
//   window.loadKeyFont    window.createKeys 51    window.setKeyLabel 48 14    window.destroy
//   window.waitEvent -> Click 12      window.waitEvent -> Close      window.waitEvent -> Ignored
//   window.waitEvent -> nothing left (Close)
//   window.waitEvent -> session end (Ignored)     window.waitEvent -> DisplayLost
//
// The session can end during a waitEvent, as Windows ends it: the fake runs the action
// given to onSessionEnd and gives Ignored; the script goes on after it.
//
// A script that runs out is a failure: the first waitEvent past its end fails the test and
// gives a Close, and a second one, from a loop that went on after that Close, throws, so
// that the loop ends now instead of at the test's time-out.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/call_log.h"
#include "ui/main_window.h"
#include "ui/window_geometry.h"

namespace pelorin::testing {

class FakeMainWindow final : public MainWindow {
public:
    // Scripting.
    std::deque<WindowEvent> events;        // handed out by waitEvent, oldest first
    bool openFails = false;                // the window cannot be created
    std::optional<int> sessionEndsAtWait;  // during this waitEvent, counted from 1

    explicit FakeMainWindow(CallLog* log = nullptr) : log_(log) {}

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
    int waitCount() const { return waitCount_; }
    bool hasSessionEndAction() const { return static_cast<bool>(sessionEnd_); }

    // MainWindow.

    bool open(std::u16string_view portName) override {
        title_ = windowTitle(portName);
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
    }

    void destroy() override {
        note("window.destroy");
        open_ = false;
        labels_.clear();
    }

    WindowEvent waitEvent() override {
        ++waitCount_;
        if (sessionEndsAtWait == waitCount_) {
            note("window.waitEvent -> session end (Ignored)");
            if (sessionEnd_) sessionEnd_();
            return IgnoredEvent;
        }
        if (events.empty()) {
            // A real window would block here for ever.
            if (ranOut_) throw std::logic_error("the event loop went on after a Close");
            ranOut_ = true;
            ADD_FAILURE() << "waitEvent after the scripted events ran out: a script without a "
                             "Close, or a loop that does not end on one";
            note("window.waitEvent -> nothing left (Close)");
            return CloseEvent;
        }
        const WindowEvent event = events.front();
        events.pop_front();
        note("window.waitEvent -> " + describe(event));
        return event;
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
        }
        return "?";
    }

    void note(std::string entry) {
        if (log_) log_->add(std::move(entry));
    }

    CallLog* log_;
    bool open_ = false;
    std::u16string title_;
    std::map<KeyId, std::u16string> labels_;
    std::map<KeyId, std::vector<std::u16string>> relabels_;
    std::function<void()> sessionEnd_;
    int waitCount_ = 0;
    bool ranOut_ = false;  // waitEvent has given the Close past the script's end
};

}  // namespace pelorin::testing
