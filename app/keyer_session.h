#pragma once

// The keyer as the running program has it: the pump over the link, the event loop's watch on
// the port where the platform gives a descriptor or a handle for it, the window's title, which says
// how the link stands (link_title.h), and the port tried again once a second while it is not open.
// The lifecycle makes one after the connect and runs it in its loop.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/link_title.h"
#include "app/session_state.h"
#include "clock/clock.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_pump.h"
#include "keyer/pinned_port.h"
#include "text/code_page.h"
#include "ui/main_window.h"

namespace pelorin {

// How long the shutdown waits, at most, for host close to leave the line before it closes
// the port.
inline constexpr std::chrono::milliseconds HostCloseWait{200};

// How often a port that is not open is tried again: one whose line has gone away, or a pinned
// port that has not opened.
inline constexpr std::chrono::seconds RetryInterval{1};

class KeyerSession {
public:
    // reopenRefused, where not empty, is told why the port did not open again, once for each
    // change of the reason; the connect's own reason counts as told. The pump keeps to the
    // timing (the line's byte time among them).
    KeyerSession(KeyerLink& link, CodePage& codePage, MainWindow& window, Clock& clock,
                 const ConnectResult& connected,
                 std::function<void(const PortNote&)> reopenRefused = {},
                 const KeyerPumpTiming& timing = KeyerTiming)
        : link_(link),
          pump_(link, codePage, timing),
          window_(window),
          clock_(clock),
          portToReopen_(connected.portToReopen),
          state_(connected.found ? SessionState::Open : SessionState::NotOpened),
          reopenRefused_(std::move(reopenRefused)) {}
    ~KeyerSession() { stopWatching(); }
    KeyerSession(const KeyerSession&) = delete;
    KeyerSession& operator=(const KeyerSession&) = delete;

    // Writes host open (where a port is open) and has the event loop watch the port where
    // the platform gives a descriptor or a handle for it; its reads are polled otherwise. A port
    // that the connect found but could not open again, or whose line is gone at host open, is
    // Disconnected from the start; a pinned port that did not open stays NotOpened until it
    // does, its title saying why (titlePortText). Before the window opens: the window is
    // titled portText().
    void start();

    // What the keys hand their bytes to.
    KeyerPump& pump() { return pump_; }

    SessionState state() const { return state_; }

    // The text between the title's parentheses as the link stands now (titlePortText).
    std::u16string portText() const;

    // Runs the pump now and shows what changed: the title when the keyer's answer (or its
    // lack) or the line's loss changes it. A line that is gone is no longer watched and is
    // closed, once: Disconnected. Then, and while a pinned port has not opened, the port is
    // tried again whenever RetryInterval has passed since the last try, and once it opens
    // the start-up goes out again as at the start.
    void run();

    // How long the event loop may wait for its next event before the session must run;
    // nothing when only an event can change anything.
    std::optional<std::chrono::microseconds> timeout();

    // Drops what waits, writes host close, waits until it has left the line (at most
    // HostCloseWait), stops the watch and closes the port: Ended, the port is not tried
    // again. A second call does nothing.
    void leaveHostMode();

private:
    // Has the pump start on the port just opened, watched where it can be.
    void startPumpOnPort(TimePoint now);
    // Closes the port whose line the pump found gone: disconnected, it is tried again later.
    void closeLostLine(TimePoint now);
    // Whether the port is tried again while it is not open.
    bool retrying() const;
    // Tries the port to reopen once; begins on it if it opens.
    void tryReopen(TimePoint now);
    // Shows the title for the link as it stands, where it changed.
    void show();
    void stopWatching();

    KeyerLink& link_;
    KeyerPump pump_;
    MainWindow& window_;
    Clock& clock_;
    // The port to open again while none is open: the probe's find or the pinned port;
    // nothing where the probe found none. Its name is the title's from its first open on.
    std::optional<PinnedPort> portToReopen_;
    SessionState state_;
    TimePoint nextTry_{};  // while retrying(): when the port is tried again
    OpenOutcome refusal_;  // while it is not open: why its latest open failed
    std::function<void(const PortNote&)> reopenRefused_;
    // The reason last told since the port was last open: tried again, it is told only when
    // it changes.
    std::optional<OpenOutcome> toldRefusal_;
    std::optional<int> watched_;
    void* watchedHandle_ = nullptr;
    std::u16string shown_;
};

}  // namespace pelorin
