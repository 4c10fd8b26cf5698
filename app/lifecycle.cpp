#include "app/lifecycle.h"

#include "keyer/keyer_commands.h"
#include "keyer/keyer_link.h"
#include "settings/memory_texts.h"
#include "ui/key_layout.h"

namespace pelorin {

void runEventLoop(MainWindow& window, KeyActionContext& actions) {
    for (;;) {
        const WindowEvent event = window.waitEvent();
        if (event.kind == WindowEventKind::Click) performKeyAction(actions, event.key);
        // Whatever is still queued behind a Close is never handled.
        if (event.kind == WindowEventKind::Close) return;
    }
}

int runLifecycle(const PlatformSeams& platform) {
    // Start-up. The keyer command table is a constant, complete before any port is touched.
    KeyerLink link(platform.serialPort);
    const ConnectResult keyer = link.connectKeyer();
    if (keyer.found) sendStartupSequence(link);  // before the window exists

    MainWindow& window = platform.window;
    // No step below stops the start-up: a window, font or key that cannot be created
    // leaves the rest working.
    const bool windowOpen = window.open(keyer.portName);
    window.loadKeyFont();
    window.createKeys(KeyLayout);
    const MemoryTexts memoryTexts = loadMemoryTexts(platform.settingsFile);
    SpeedWpm speed = StartSpeedWpm;
    KeyActionContext actions{link, window, memoryTexts, speed};

    // Without a window no Close can ever come, so the run goes straight on to the shutdown
    // and the keyer still leaves host mode.
    if (windowOpen) runEventLoop(window, actions);

    // Shutdown: the keyer hears of it while the window is still on the screen.
    sendKeyerCommand(link, keyer_code::HostClose);
    link.closePort();
    window.destroy();
    // No settings step: loadMemoryTexts closed the settings file before it returned.
    return ExitCode;
}

}  // namespace pelorin
