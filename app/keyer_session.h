#pragma once

// The keyer as the running program has it: the pump over the link, the event loop's watch on
// the port where the platform gives a descriptor for it, and the window's title, which says
// how the link stands. The lifecycle makes one after the connect and runs it in its loop.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "keyer/clock.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_pump.h"
#include "ui/main_window.h"

namespace pelorin {

// The title's text for a keyer that never answered host open, after the port's name.
inline constexpr std::u16string_view KeyerNotAnsweringText = u", Keyer antwortet nicht";

// How long the shutdown waits, at most, for host close to leave the line before it closes
// the port.
inline constexpr std::chrono::milliseconds HostCloseWait{200};

// The text between the title's parentheses: the port's name, and whether the keyer answers.
std::u16string titlePortText(std::u16string_view portName, KeyerLinkState state);

class KeyerSession {
public:
    KeyerSession(KeyerLink& link, MainWindow& window, Clock& clock, std::u16string portName)
        : link_(link), window_(window), clock_(clock), portName_(std::move(portName)) {}
    ~KeyerSession() { stopWatching(); }
    KeyerSession(const KeyerSession&) = delete;
    KeyerSession& operator=(const KeyerSession&) = delete;

    // Writes host open (where a port is open) and has the event loop watch the port where
    // the platform gives a descriptor for it; its reads are polled otherwise.
    void start();

    // What the keys hand their bytes to.
    KeyerPump& pump() { return pump_; }

    // Runs the pump now and shows what changed: the title when the keyer's answer (or its
    // lack) changes it; and when the line is gone, the port is no longer watched and is
    // closed, once.
    void run();

    // How long the event loop may wait for its next event before the pump must run; nothing
    // when only an event can change anything.
    std::optional<std::chrono::microseconds> timeout();

    // Drops what waits, writes host close, waits until it has left the line (at most
    // HostCloseWait), stops the watch and closes the port. A second call does nothing.
    void leaveHostMode();

private:
    // Shows what the pump's state has changed since it was last shown.
    void show();
    void stopWatching();

    KeyerLink& link_;
    MainWindow& window_;
    Clock& clock_;
    std::u16string portName_;
    KeyerPump pump_{link_};
    std::optional<int> watched_;
    KeyerLinkState shown_ = KeyerLinkState::NoConnection;
};

}  // namespace pelorin
