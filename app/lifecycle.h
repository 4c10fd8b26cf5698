#pragma once

// The program from start to end: start-up in its fixed order, the event loop, and the
// shutdown in its fixed order, over the platform seams that the entry point makes.

#include "app/key_actions.h"
#include "keyer/serial_port.h"
#include "settings/settings_file.h"
#include "ui/main_window.h"

namespace pelorin {

// The platform objects of one run; the entry point makes them before start-up.
struct PlatformSeams {
    SerialPort& serialPort;
    MainWindow& window;
    SettingsFile& settingsFile;
};

// The process exit code, whatever happened during the run.
inline constexpr int ExitCode = 0;

// Takes events from the window one at a time until a Close: a Click performs its key's
// action to the end before the next event is taken; every other event is ignored.
void runEventLoop(MainWindow& window, KeyActionContext& actions);

// Connects to the keyer (and puts it into host mode when a port was found), opens the
// window with its keys, loads the memory texts, runs the event loop, then tells the keyer
// to leave host mode while the window is still shown, closes the port and destroys the
// window. Returns ExitCode.
int runLifecycle(const PlatformSeams& platform);

}  // namespace pelorin
