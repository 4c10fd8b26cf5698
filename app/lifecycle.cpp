#include "app/lifecycle.h"

#include "settings/memory_texts.h"
#include "ui/key_layout.h"

namespace pelorin {

WindowEventKind runEventLoop(MainWindow& window, KeyActionContext& actions, KeyerSession& keyer) {
    for (;;) {
        keyer.run();
        const WindowEvent event = window.waitEvent(keyer.timeout());
        if (event.kind == WindowEventKind::Click) performKeyAction(actions, event.key);
        // Whatever is still queued behind a Close is never handled.
        if (event.kind == WindowEventKind::Close || event.kind == WindowEventKind::DisplayLost) {
            return event.kind;
        }
    }
}

RunEnd runLifecycle(const PlatformSeams& platform, const std::optional<PinnedPort>& pinnedPort) {
    // Start-up. The keyer command table is a constant, complete before any port is touched.
    KeyerLink link(platform.serialPort);
    MainWindow& window = platform.window;
    const ConnectResult connected = pinnedPort ? link.connectPinned(*pinnedPort)
                                               : link.connectKeyer();
    KeyerSession keyer(link, platform.codePage, window, platform.clock, connected);
    // The end of the session does not wait for the event loop to end.
    window.onSessionEnd([&keyer] { keyer.leaveHostMode(); });
    if (platform.connected) platform.connected(connected);
    // Host open before the window exists; the window does not wait for the answer.
    keyer.start();

    // No step below stops the start-up: a window, font or key that cannot be created
    // leaves the rest working.
    const bool windowOpen = window.open(keyer.portText());
    window.loadKeyFont();
    window.createKeys(KeyLayout);
    const MemoryTexts memoryTexts = loadMemoryTexts(platform.settingsFile);
    SpeedWpm speed = StartSpeedWpm;
    KeyActionContext actions{keyer.pump(), window, memoryTexts, speed};

    // Without a window no Close can ever come, so the run goes straight on to the shutdown
    // and the keyer still leaves host mode.
    const RunEnd end = windowOpen &&
                               runEventLoop(window, actions, keyer) == WindowEventKind::DisplayLost
                           ? RunEnd::DisplayLost
                           : RunEnd::Closed;

    // Shutdown: the keyer hears of it while the window is still on the screen.
    keyer.leaveHostMode();
    // A window whose display is gone is gone with it.
    if (end == RunEnd::Closed) window.destroy();
    window.onSessionEnd({});  // the keyer's session ends here
    // No settings step: loadMemoryTexts closed the settings file before it returned.
    return end;
}

}  // namespace pelorin
