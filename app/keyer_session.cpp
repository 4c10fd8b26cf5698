#include "app/keyer_session.h"

#include <algorithm>
#include <utility>

namespace pelorin {

void KeyerSession::start() {
    const TimePoint now = clock_.now();
    startPumpOnPort(now);
    if (!link_.isOpen()) {
        // The open after the probe failed, as if the line had gone at once; or a pinned port
        // that did not open, which stays NotOpened until it does.
        if (state_ == SessionState::Open) state_ = SessionState::Disconnected;
        refusal_ = link_.lastOutcome();
        // The connect's report has told it.
        toldRefusal_ = refusal_;
        nextTry_ = now + RetryInterval;
    }
    closeLostLine(now);
    // The window opens with this title.
    shown_ = portText();
}

std::u16string KeyerSession::portText() const {
    return titlePortText({.state = state_,
                          .portName = portToReopen_ ? portToReopen_->portName : u"",
                          .keyer = pump_.state(),
                          .refusal = refusal_.verdict});
}

void KeyerSession::run() {
    if (state_ == SessionState::Ended) return;
    const TimePoint now = clock_.now();
    if (retrying() && now >= nextTry_) tryReopen(now);
    pump_.run(now);
    closeLostLine(now);
    show();
}

void KeyerSession::startPumpOnPort(TimePoint now) {
    watched_ = link_.readableDescriptor();
    if (watched_) window_.watchReadable(*watched_);
    watchedHandle_ = watched_ ? nullptr : link_.signalledHandle();
    if (watchedHandle_ != nullptr) window_.watchSignalled(watchedHandle_);
    const bool watched = watched_ || watchedHandle_ != nullptr;
    pump_.start(now, watched ? KeyerReads::Watched : KeyerReads::Polled);
}

void KeyerSession::closeLostLine(TimePoint now) {
    if (state_ != SessionState::Open || pump_.state() != KeyerLinkState::LineGone) return;
    // A descriptor that has hung up stays readable, and the event of a read that ended in an
    // error stays signalled: watched, either would wake the loop for ever.
    stopWatching();
    link_.closePort();
    state_ = SessionState::Disconnected;
    nextTry_ = now + RetryInterval;
}

bool KeyerSession::retrying() const {
    return portToReopen_ &&
           (state_ == SessionState::NotOpened || state_ == SessionState::Disconnected);
}

void KeyerSession::tryReopen(TimePoint now) {
    if (link_.reopen(*portToReopen_) == NoPortHandle) {
        refusal_ = link_.lastOutcome();
        if (toldRefusal_ != refusal_) {
            toldRefusal_ = refusal_;
            if (reopenRefused_) reopenRefused_({portToReopen_->portName, refusal_});
        }
        nextTry_ = now + RetryInterval;
        return;
    }
    toldRefusal_.reset();
    state_ = SessionState::Open;
    startPumpOnPort(now);
}

void KeyerSession::show() {
    const std::u16string text = portText();
    if (text == shown_) return;
    window_.setTitle(windowTitle(text));
    shown_ = text;
}

std::optional<std::chrono::microseconds> KeyerSession::timeout() {
    std::optional<TimePoint> wake = pump_.nextWakeUp();
    if (retrying() && (!wake || nextTry_ < *wake)) wake = nextTry_;
    if (!wake) return std::nullopt;
    return std::max(std::chrono::ceil<std::chrono::microseconds>(*wake - clock_.now()),
                    std::chrono::microseconds(0));
}

void KeyerSession::leaveHostMode() {
    state_ = SessionState::Ended;
    const TimePoint now = clock_.now();
    if (const std::optional<TimePoint> carried = pump_.leaveHostMode(now)) {
        clock_.sleepUntil(std::min(*carried, now + HostCloseWait));
    }
    stopWatching();
    link_.closePort();
}

void KeyerSession::stopWatching() {
    if (watched_) window_.unwatchReadable(*std::exchange(watched_, std::nullopt));
    if (watchedHandle_ != nullptr) window_.unwatchSignalled(std::exchange(watchedHandle_, nullptr));
}

}  // namespace pelorin
