#pragma once

// The keyer as the running program has it: the pump over the link, the event loop's watch on
// the port where the platform gives a descriptor for it, the window's title, which says how
// the link stands, and the port opened again once a second after its line went away. The
// lifecycle makes one after the connect and runs it in its loop.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "keyer/clock.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_pump.h"
#include "text/code_page.h"
#include "ui/main_window.h"

namespace pelorin {

// The title's text for a keyer that never answered host open, after the port's name.
inline constexpr std::u16string_view KeyerNotAnsweringText = u", Keyer antwortet nicht";
// The title's text for a port whose line has gone away, after the port's name.
inline constexpr std::u16string_view DisconnectedText = u" getrennt";

// How long the shutdown waits, at most, for host close to leave the line before it closes
// the port.
inline constexpr std::chrono::milliseconds HostCloseWait{200};

// How often a port whose line has gone away is opened again.
inline constexpr std::chrono::seconds ReopenInterval{1};

// The text between the title's parentheses: the port's name, and whether the keyer answers
// (LineGone: the port is disconnected).
std::u16string titlePortText(std::u16string_view portName, KeyerLinkState state);

class KeyerSession {
public:
    KeyerSession(KeyerLink& link, CodePage& codePage, MainWindow& window, Clock& clock,
                 const ConnectResult& connected)
        : link_(link),
          pump_(link, codePage),
          window_(window),
          clock_(clock),
          portName_(connected.portName),
          reopen_(connected.reopen),
          opened_(connected.found) {}
    ~KeyerSession() { stopWatching(); }
    KeyerSession(const KeyerSession&) = delete;
    KeyerSession& operator=(const KeyerSession&) = delete;

    // Writes host open (where a port is open) and has the event loop watch the port where
    // the platform gives a descriptor for it; its reads are polled otherwise. A port that the
    // connect found but could not open again, or whose line is gone at host open, is
    // disconnected from the start; so is a pinned port that did not open, whose title says
    // PortNotFound until it opens. Before the window opens: the window is titled portText().
    void start();

    // What the keys hand their bytes to.
    KeyerPump& pump() { return pump_; }

    // The text between the title's parentheses as the link stands now.
    std::u16string portText() const;

    // Runs the pump now and shows what changed: the title when the keyer's answer (or its
    // lack) or the line's loss changes it. A line that is gone is no longer watched and is
    // closed, once; then, while nothing is open, the port is opened again whenever
    // ReopenInterval has passed since the last try, and once it opens the start-up goes out
    // again as at the start.
    void run();

    // How long the event loop may wait for its next event before the session must run;
    // nothing when only an event can change anything.
    std::optional<std::chrono::microseconds> timeout();

    // Drops what waits, writes host close, waits until it has left the line (at most
    // HostCloseWait), stops the watch and closes the port; the port is not opened again. A
    // second call does nothing.
    void leaveHostMode();

private:
    // Has the pump start on the port just opened, watched where it can be.
    void begin(KeyerTime now);
    // Closes the port whose line the pump found gone, and waits to open it again.
    void closeLostLine(KeyerTime now);
    void reopen(KeyerTime now);
    // Shows the title for the link as it stands, where it changed.
    void show();
    void stopWatching();

    KeyerLink& link_;
    KeyerPump pump_;
    MainWindow& window_;
    Clock& clock_;
    std::u16string portName_;
    // The port to open again while no line is open; nothing where the probe found none.
    std::optional<PinnedPort> reopen_;
    bool opened_;  // the port has opened: the title names it from then on
    std::optional<int> watched_;
    // While disconnected: when the port is opened again next.
    std::optional<KeyerTime> reopenAt_;
    std::u16string shown_;
    bool left_ = false;  // host mode has been left: nothing more is tried or shown
};

}  // namespace pelorin
