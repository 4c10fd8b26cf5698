#include "app/keyer_session.h"

#include <algorithm>
#include <utility>

namespace pelorin {

std::u16string titlePortText(std::u16string_view portName, KeyerLinkState state) {
    std::u16string text(portName);
    if (state == KeyerLinkState::NotAnswering) text += KeyerNotAnsweringText;
    return text;
}

void KeyerSession::start() {
    watched_ = link_.readableDescriptor();
    if (watched_) window_.watchReadable(*watched_);
    pump_.start(clock_.now(), watched_ ? KeyerReads::Watched : KeyerReads::Polled);
    // The window opens with the port's name, as for a keyer whose answer is awaited; host
    // open may have found the line gone already.
    shown_ = KeyerLinkState::AwaitingAnswer;
    show();
}

void KeyerSession::run() {
    pump_.run(clock_.now());
    show();
}

void KeyerSession::show() {
    const KeyerLinkState state = pump_.state();
    if (state == shown_) return;
    if (titlePortText(portName_, state) != titlePortText(portName_, shown_)) {
        window_.setTitle(titlePortText(portName_, state));
    }
    shown_ = state;
    // A descriptor that has hung up stays readable: watched, it would wake the loop for ever.
    if (state == KeyerLinkState::LineGone) {
        stopWatching();
        link_.closePort();
    }
}

std::optional<std::chrono::microseconds> KeyerSession::timeout() {
    const std::optional<KeyerTime> wake = pump_.nextWakeUp();
    if (!wake) return std::nullopt;
    return std::max(std::chrono::ceil<std::chrono::microseconds>(*wake - clock_.now()),
                    std::chrono::microseconds(0));
}

void KeyerSession::leaveHostMode() {
    const KeyerTime now = clock_.now();
    if (const std::optional<KeyerTime> carried = pump_.leaveHostMode(now)) {
        clock_.sleepUntil(std::min(*carried, now + HostCloseWait));
    }
    stopWatching();
    link_.closePort();
}

void KeyerSession::stopWatching() {
    if (watched_) window_.unwatchReadable(*std::exchange(watched_, std::nullopt));
}

}  // namespace pelorin
