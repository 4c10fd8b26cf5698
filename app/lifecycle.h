#pragma once

// The program from start to end: start-up in its fixed order, the event loop, and the
// shutdown in its fixed order, over the platform seams that the entry point makes.

#include <chrono>
#include <functional>
#include <optional>

#include "app/key_actions.h"
#include "app/keyer_session.h"
#include "clock/clock.h"
#include "keyer/keyer_link.h"
#include "keyer/pinned_port.h"
#include "keyer/serial_port.h"
#include "settings/memory_texts_follower.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"
#include "text/code_page.h"
#include "ui/main_window.h"

namespace pelorin {

// The platform objects of one run; the entry point makes them before start-up.
struct PlatformSeams {
    SerialPort& serialPort;
    CodePage& codePage;  // what texts become on the line
    MainWindow& window;
    SettingsFile& settingsFile;
    Clock& clock;
    // Told how the connect went, before the window opens; where it is empty, nothing is told.
    std::function<void(const ConnectResult&)> connected = {};
    // Told why the port did not open again, where the reason differs from the one last told;
    // where it is empty, nothing is told.
    std::function<void(const PortNote&)> reopenRefused = {};
    // The watch on the settings file's folder; where there is none, the memory texts stay as
    // loaded at the start.
    SettingsWatch* settingsWatch = nullptr;
    // Told once the window is open and shown (the instance lock announces it to later starts).
    std::function<void()> windowShown = {};
};

// How a run ended.
enum class RunEnd {
    Closed,       // by a Close, or at once when the window could not be created
    DisplayLost,  // the display went away with the window on it
};

// The process exit code after a closed run (and after --help and --version).
inline constexpr int ExitCode = 0;
// The exit code when there is no display for the window: at start, or lost during the run.
inline constexpr int NoDisplayExitCode = 1;

// Takes events from the window one at a time until a Close or a DisplayLost, whose kind it
// returns: a Click performs its key's action, which hands its bytes to the keyer's pump;
// with a repeat pause, the pointer's presses and the Clicks also start and end calling
// (calling.h), which may keep a Click from acting; the close mark held for CloseMarkHoldTime
// ends the loop as a Close does; every other event is ignored. The pump, the memory texts'
// reading of a changed file and calling run before each wait, which lasts no longer than any
// of them allows or the keys' cues, the strip's sending line or the held close mark need; the
// keys then show the looks that the cues give them, and the window the strip as it changed.
WindowEventKind runEventLoop(MainWindow& window, KeyActionContext& actions, KeyerSession& keyer,
                             MemoryTextsFollower& memoryTexts, Clock& clock,
                             std::optional<std::chrono::milliseconds> repeatPause = std::nullopt);

// Connects to the keyer, to the pinned port alone if one is given, and writes host open when
// the port opened; opens the window with its keys at once (the rest of the start-up follows
// the keyer's answer as soon as it is read: after the window's open, after its keys, or in
// the event loop), loads the memory texts and has the loop wake when
// their file's folder changes, which reads them again (MemoryTextsFollower), runs the loop, then
// has the keyer leave host mode while the window is still shown, closes the port and destroys
// the window. A port whose line goes away meanwhile is opened again once a second until it
// opens (KeyerSession). When the session ends under the window, the keyer leaves host mode before
// the window answers; when the display is lost, the shutdown runs without the window. With a
// repeat pause, a memory key held down calls (calling.h).
RunEnd runLifecycle(const PlatformSeams& platform,
                    const std::optional<PinnedPort>& pinnedPort = std::nullopt,
                    std::optional<std::chrono::milliseconds> repeatPause = std::nullopt);

}  // namespace pelorin
