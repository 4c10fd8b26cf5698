/*
 * Derives a look for each key of the layout from what the pump still has to get keyed. touched
 * notes the cumulative number of the last byte that a key queued, as a Sending; update drops each
 * Sending once its text has been keyed, and all of them when the line or the keyer's buffer is
 * lost. Both recompute looks_, and changedLooks then hands over the differences from what it last
 * reported.
 */
#include "app/key_cues.h"

#include <algorithm>

#include "app/key_actions.h"
#include "keyer/keyer_commands.h"

namespace pelorin {
namespace {

bool busy(const KeyerStatus& status) { return status.reply.keying; }

bool clearsBuffer(const KeyAction& action) {
    return action.kind == KeyActionKind::SendCommand &&
           action.command.command == KeyerCommand::ClearBuffer;
}

}  // namespace

KeyCues::KeyCues() {
    looks_.fill(KeyLook::Normal);
    // Starts equal to looks_, so the first changedLooks reports only keys that differ from Normal.
    shown_ = looks_;
}

void KeyCues::update(bool portOpen, const KeyerPump& pump, TimePoint now) {
    inactive_ = !portOpen;
    // Sets the mark against which touched sees whether a key has queued text.
    textBytes_ = pump.textBytesWritten() + pump.textBytesWaiting();
    // Nothing of what was sent is keyed any more: no line, or the keyer's buffer cleared by
    // its paddle.
    if (inactive_ || pump.breakIns() != breakIns_) putBack();
    breakIns_ = pump.breakIns();
    if (last_ && keyed(*last_, pump, now)) last_.reset();
    for (std::optional<Sending>& sending : memory_) {
        if (sending && keyed(*sending, pump, now)) sending.reset();
    }
    setLooks();
}

void KeyCues::touched(KeyId key, const KeyerPump& pump) {
    const std::optional<KeyAction> action = findKeyAction(key);
    if (!action) return;
    if (clearsBuffer(*action)) {
        putBack();
    } else if (const std::uint64_t textBytes = pump.textBytesWritten() + pump.textBytesWaiting();
               textBytes > textBytes_) {
        // The touch queued text (without a port, or for an empty text, it queues none).
        textBytes_ = textBytes;
        // Replacing the older entry is enough: text is keyed in order, so when this last byte is
        // done, everything before it is too.
        last_ = Sending{textBytes, std::nullopt};
        if (action->kind == KeyActionKind::SendMemoryText) {
            memory_.at(action->memoryIndex) = Sending{textBytes, std::nullopt};
        }
    }
    setLooks();
}

void KeyCues::showPause(std::optional<KeyId> key) {
    pausing_ = key;
    setLooks();
}

std::vector<ShownKeyLook> KeyCues::changedLooks() {
    std::vector<ShownKeyLook> changed;
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        if (looks_[i] != shown_[i]) changed.push_back({KeyLayout[i].id, looks_[i]});
    }
    // Counts the changes as shown, so the caller must apply them all; a second call would not
    // repeat them.
    shown_ = looks_;
    return changed;
}

std::optional<TimePoint> KeyCues::nextWakeUp(const KeyerPump& pump, TimePoint now) const {
    std::optional<TimePoint> wake;
    bool lit = false;
    for (const std::optional<Sending>& sending : memory_) {
        if (!sending) continue;
        lit = true;
        takeEarlier(wake, keyedWithoutStatusAt(*sending, pump));
    }
    if (last_) {
        lit = true;
        takeEarlier(wake, keyedWithoutStatusAt(*last_, pump));
    }
    if (lit && pump.reads() == KeyerReads::Polled)
        takeEarlier(wake, now + KeyerTiming.pollInterval);
    return wake;
}

bool KeyCues::keyed(Sending& sending, const KeyerPump& pump, TimePoint now) const {
    if (pump.textBytesWritten() < sending.lastByte) return false;
    // Noted once, on the first run after the last byte was written, and kept as the bound for
    // later statuses.
    if (!sending.carriedAt) sending.carriedAt = pump.lineFreeAt();
    if (const std::optional<TimePoint> at = keyedWithoutStatusAt(sending, pump); at && now >= *at) {
        return true;
    }
    // Idle, said once the keyer has had the last byte; an idle said before it is of what went
    // before.
    const std::optional<KeyerStatus> status = pump.lastStatus();
    return status && status->textBytesWrittenBefore >= sending.lastByte &&
           status->at >= *sending.carriedAt && !busy(*status);
}

// Gives no time before carriedAt is noted or while a status is expected to tell; a keyer that does
// not answer counts as done when the line has carried the text, and a quiet one QuietKeyerWait
// later.
std::optional<TimePoint> KeyCues::keyedWithoutStatusAt(const Sending& sending,
                                                       const KeyerPump& pump) const {
    if (!sending.carriedAt) return std::nullopt;
    if (pump.state() == KeyerLinkState::NotAnswering) return sending.carriedAt;
    // A keyer that is keying, or has spoken since the text reached it, will say when it is done.
    const std::optional<KeyerStatus> status = pump.lastStatus();
    if (status && (busy(*status) || status->at >= *sending.carriedAt)) return std::nullopt;
    return *sending.carriedAt + QuietKeyerWait;
}

void KeyCues::putBack() {
    last_.reset();
    for (std::optional<Sending>& sending : memory_) sending.reset();
}

void KeyCues::setLooks() {
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        // Both tables share the layout's order, so one index serves for looks, keys and actions.
        const KeyAction& action = KeyActionTable[i];
        const bool lit = action.kind == KeyActionKind::SendMemoryText
                             ? memory_.at(action.memoryIndex).has_value()
                             : clearsBuffer(action) && last_.has_value();
        // Inactive outranks the pause, and the pause outranks a lit key.
        looks_[i] = inactive_                     ? KeyLook::Inactive
                    : pausing_ == KeyLayout[i].id ? KeyLook::CallingPause
                    : lit                         ? KeyLook::Lit
                                                  : KeyLook::Normal;
    }
}

}  // namespace pelorin
