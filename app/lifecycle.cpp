#include "app/lifecycle.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "app/calling.h"
#include "app/close_mark_hold.h"
#include "app/key_cues.h"
#include "app/strip_cues.h"
#include "settings/memory_texts.h"
#include "ui/key_layout.h"

namespace pelorin {
namespace {

// Has the event loop's wait end when the settings folder changes, from the start on until
// stop: on the watch's descriptor or handle, whichever the platform gives.
class SettingsFolderWake {
public:
    SettingsFolderWake(MainWindow& window, SettingsWatch* watch) : window_(window) {
        if (watch == nullptr) return;
        descriptor_ = watch->readableDescriptor();
        if (descriptor_) {
            window_.watchReadable(*descriptor_);
        } else if ((handle_ = watch->signalledHandle()) != nullptr) {
            window_.watchSignalled(handle_);
        }
    }
    ~SettingsFolderWake() { stop(); }
    SettingsFolderWake(const SettingsFolderWake&) = delete;
    SettingsFolderWake& operator=(const SettingsFolderWake&) = delete;

    void stop() {
        if (descriptor_) window_.unwatchReadable(*std::exchange(descriptor_, std::nullopt));
        if (handle_ != nullptr) window_.unwatchSignalled(std::exchange(handle_, nullptr));
    }

private:
    MainWindow& window_;
    std::optional<int> descriptor_;
    void* handle_ = nullptr;
};

// The shortest of the waits that have an end; nothing where none has.
std::optional<std::chrono::microseconds> shortest(
    std::initializer_list<std::optional<std::chrono::microseconds>> waits) {
    std::optional<std::chrono::microseconds> result;
    for (const std::optional<std::chrono::microseconds>& wait : waits) {
        if (wait && (!result || *wait < *result)) result = wait;
    }
    return result;
}

// How long the loop may wait before the time is due (the memory texts' next try at their
// file, the keys' cues' next look); nothing without a time.
std::optional<std::chrono::microseconds> untilDue(std::optional<TimePoint> due, TimePoint now) {
    if (!due) return std::nullopt;
    return std::max(std::chrono::ceil<std::chrono::microseconds>(*due - now),
                    std::chrono::microseconds(0));
}

}  // namespace

WindowEventKind runEventLoop(MainWindow& window, KeyActionContext& actions, KeyerSession& keyer,
                             MemoryTextsFollower& memoryTexts, Clock& clock,
                             std::optional<std::chrono::milliseconds> repeatPause) {
    KeyCues cues;
    Calling calling(repeatPause, window.hasStrip());
    StripCues strip;
    CloseMarkHold closeMark;
    for (;;) {
        keyer.run();
        memoryTexts.run(clock.now());
        const TimePoint now = clock.now();
        // Held long enough: a close, as from the window.
        if (closeMark.due(now)) return WindowEventKind::Close;
        const bool portOpen = keyer.state() == SessionState::Open;
        calling.update(portOpen, actions, cues, now);
        cues.update(portOpen, keyer.pump(), now);
        if (const std::vector<ShownKeyLook> looks = cues.changedLooks(); !looks.empty()) {
            window.showKeyLooks(looks);
        }
        std::optional<std::chrono::microseconds> stripDue;
        if (window.hasStrip()) {
            strip.update(keyer.state(), keyer.portText(), keyer.pump(), closeMark.fill(now), now,
                         calling.stripText(now));
            if (const std::optional<StatusStrip> shown = strip.changed()) window.showStrip(*shown);
            stripDue = shortest({untilDue(StripCues::nextWakeUp(keyer.pump(), now), now),
                                 untilDue(closeMark.nextWakeUp(now), now)});
        }
        const WindowEvent event =
            window.waitEvent(shortest({keyer.timeout(), untilDue(memoryTexts.nextWakeUp(), now),
                                       untilDue(cues.nextWakeUp(keyer.pump(), now), now), stripDue,
                                       untilDue(calling.nextWakeUp(keyer.pump(), now), now)}));
        switch (event.kind) {
        case WindowEventKind::PointerDown: calling.pointerDown(event.key, clock.now()); break;
        case WindowEventKind::PointerUp: calling.pointerUp(event.key); break;
        case WindowEventKind::Click:
            if (calling.clicked(event.key)) {
                performKeyAction(actions, event.key);
                cues.touched(event.key, keyer.pump());
            }
            break;
        case WindowEventKind::CloseMarkPressed: closeMark.press(clock.now()); break;
        case WindowEventKind::CloseMarkReleased: closeMark.release(); break;
        // Whatever is still queued behind a Close is never handled.
        case WindowEventKind::Close:
        case WindowEventKind::DisplayLost: return event.kind;
        case WindowEventKind::Ignored: break;
        }
    }
}

RunEnd runLifecycle(const PlatformSeams& platform, const std::optional<PinnedPort>& pinnedPort,
                    std::optional<std::chrono::milliseconds> repeatPause) {
    // Start-up. The keyer command table is a constant, complete before any port is touched.
    KeyerLink link(platform.serialPort);
    MainWindow& window = platform.window;
    const ConnectResult connected = pinnedPort ? link.connectPinned(*pinnedPort)
                                               : link.connectKeyer();
    KeyerSession keyer(link, platform.codePage, window, platform.clock, connected,
                       platform.reopenRefused);
    // The end of the session does not wait for the event loop to end.
    window.onSessionEnd([&keyer] { keyer.leaveHostMode(); });
    if (platform.connected) platform.connected(connected);
    // Host open before the window exists; the window does not wait for the answer.
    keyer.start();

    // No step below stops the start-up: a window, font or key that cannot be created
    // leaves the rest working.
    // The keyer's answer is taken between the window's steps as well: the keyer answers sooner
    // than the window is made, and the rest of the start-up goes out once it is taken.
    const bool windowOpen = window.open(windowTitle(keyer.portText()));
    keyer.run();
    if (windowOpen && platform.windowShown) platform.windowShown();
    window.loadKeyFont();
    window.createKeys(KeyLayout);
    keyer.run();
    MemoryTextsFollower memoryTexts(platform.settingsFile, platform.settingsWatch);
    memoryTexts.load();
    SettingsFolderWake settingsChanges(window, platform.settingsWatch);
    SpeedWpm speed = StartSpeedWpm;
    KeyActionContext actions{keyer.pump(), window, memoryTexts.texts(), speed};

    // Without a window no Close can ever come, so the run goes straight on to the shutdown
    // and the keyer still leaves host mode.
    const RunEnd end = windowOpen &&
                               runEventLoop(window, actions, keyer, memoryTexts, platform.clock,
                                            repeatPause) == WindowEventKind::DisplayLost
                           ? RunEnd::DisplayLost
                           : RunEnd::Closed;

    // Shutdown: the keyer hears of it while the window is still on the screen.
    keyer.leaveHostMode();
    settingsChanges.stop();
    // A window whose display is gone is gone with it.
    if (end == RunEnd::Closed) window.destroy();
    window.onSessionEnd({});  // the keyer's session ends here
    // No settings step: the settings file is closed after each read.
    return end;
}

}  // namespace pelorin
