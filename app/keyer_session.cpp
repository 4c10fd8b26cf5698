/*
 * Ties the pump, the port, the event loop's watch and the window title together for a caller that
 * loops. start() comes first, then run() before each wait of at most timeout(), and
 * leaveHostMode() last. A set reopenAt_ means that a new try is due at that time; it is set only
 * where reopen_ holds a port.
 */
#include "app/keyer_session.h"

#include <algorithm>
#include <utility>

namespace pelorin {

std::u16string titlePortText(std::u16string_view portName, KeyerLinkState state) {
    std::u16string text(portName);
    if (state == KeyerLinkState::NotAnswering) text += KeyerNotAnsweringText;
    if (state == KeyerLinkState::LineGone) text += DisconnectedText;
    return text;
}

void KeyerSession::start() {
    const KeyerTime now = clock_.now();
    begin(now);
    // The reopen after the probe failed, or a pinned port that did not open: no line, as if
    // it had gone at once.
    if (reopen_ && !link_.isOpen()) reopenAt_ = now + ReopenInterval;
    closeLostLine(now);
    // The window opens with this title.
    shown_ = portText();
}

std::u16string KeyerSession::portText() const {
    // A port that has not opened yet is shown by portName_ alone, without the disconnected text,
    // even while reopenAt_ is set.
    if (!opened_) return portName_;
    return titlePortText(reopen_ ? reopen_->portName : portName_,
                         reopenAt_ ? KeyerLinkState::LineGone : pump_.state());
}

void KeyerSession::run() {
    if (left_) return;
    const KeyerTime now = clock_.now();
    // Reopening first lets the pump run on the new port in the same pass. The title comes last,
    // after a loss found by this pump run has been dealt with.
    if (reopenAt_ && now >= *reopenAt_) reopen(now);
    pump_.run(now);
    closeLostLine(now);
    show();
}

void KeyerSession::begin(KeyerTime now) {
    watched_ = link_.readableDescriptor();
    if (watched_) window_.watchReadable(*watched_);
    pump_.start(now, watched_ ? KeyerReads::Watched : KeyerReads::Polled);
}

void KeyerSession::closeLostLine(KeyerTime now) {
    // The state can still be LineGone after the close; the isOpen test then keeps later runs from
    // pushing reopenAt_ back.
    if (pump_.state() != KeyerLinkState::LineGone || !link_.isOpen()) return;
    // A descriptor that has hung up stays readable: watched, it would wake the loop for ever.
    stopWatching();
    link_.closePort();
    if (reopen_) reopenAt_ = now + ReopenInterval;
}

void KeyerSession::reopen(KeyerTime now) {
    if (link_.reopen(*reopen_) == NoPortHandle) {
        reopenAt_ = now + ReopenInterval;
        return;
    }
    reopenAt_.reset();
    opened_ = true;
    begin(now);
}

void KeyerSession::show() {
    const std::u16string text = portText();
    if (text == shown_) return;
    window_.setTitle(text);
    shown_ = text;
}

std::optional<std::chrono::microseconds> KeyerSession::timeout() {
    std::optional<KeyerTime> wake = pump_.nextWakeUp();
    if (reopenAt_ && (!wake || *reopenAt_ < *wake)) wake = reopenAt_;
    if (!wake) return std::nullopt;
    // Rounded up so that the loop does not wake just before the time: 1500 ns become 2 µs. A time
    // already past gives 0.
    return std::max(std::chrono::ceil<std::chrono::microseconds>(*wake - clock_.now()),
                    std::chrono::microseconds(0));
}

void KeyerSession::leaveHostMode() {
    left_ = true;
    reopenAt_.reset();
    const KeyerTime now = clock_.now();
    if (const std::optional<KeyerTime> carried = pump_.leaveHostMode(now)) {
        // With 50 ms still to go it sleeps 50 ms, with 900 ms only 200. The port must stay open
        // until then.
        clock_.sleepUntil(std::min(*carried, now + HostCloseWait));
    }
    stopWatching();
    link_.closePort();
}

void KeyerSession::stopWatching() {
    // watched_ is emptied before the window is called, so a second call, as from the destructor,
    // does nothing.
    if (watched_) window_.unwatchReadable(*std::exchange(watched_, std::nullopt));
}

}  // namespace pelorin
