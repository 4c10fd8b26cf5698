/*
 * Runs the repeated sending of a held memory key as a small state machine. pointerDown records the
 * hold in held_; once it has lasted CallingHold, update queues the key's text and creates call_,
 * which then alternates between waiting for the text to be keyed and the pause before the next
 * queueing. swallowed_ ties presses to clicked, so that a Click whose touch has already had its
 * effect sends nothing. nextWakeUp derives from the same state when update must run again.
 */
#include "app/calling.h"

#include <algorithm>
#include <utility>

#include "text/decimal.h"
#include "ui/main_window.h"

namespace pelorin {
namespace {

bool isKind(KeyId key, KeyActionKind kind) {
    const std::optional<KeyAction> action = findKeyAction(key);
    return action && action->kind == kind;
}

// Every key but the speed keys (and their label) sends something.
bool endsCalling(KeyId key) {
    return findKeyAction(key).has_value() && !isKind(key, KeyActionKind::ChangeSpeed);
}

std::u16string nameOf(KeyId key) { return std::u16string{findKey(key).value().label}; }

}  // namespace

std::int64_t secondsShown(std::chrono::microseconds left) {
    // Rounding up keeps 2 on show from 2 s down to just above 1 s; the lower bound keeps 1 when
    // left is zero or negative.
    return std::max<std::int64_t>(std::chrono::ceil<std::chrono::seconds>(left).count(), 1);
}

std::int64_t tenthsShown(std::chrono::microseconds left) {
    using Tenths = std::chrono::duration<std::int64_t, std::deci>;
    return std::max<std::int64_t>(std::chrono::ceil<Tenths>(left).count(), 1);
}

void Calling::pointerDown(KeyId key, TimePoint now) {
    if (!endsCalling(key)) return;
    // Must come before call_ is cleared: the touch that stops a calling key still brings a Click,
    // which would otherwise send the text once more.
    if (call_ && call_->key == key) swallowed_ = key;
    call_.reset();
    held_.reset();
    // Also set for the key that was just calling, so holding it on for CallingHold starts calling
    // again.
    if (pause_ && isKind(key, KeyActionKind::SendMemoryText)) held_ = Hold{key, now};
}

void Calling::pointerUp(KeyId key) {
    if (held_ && held_->key == key) held_.reset();
    // Drops a mark that no Click has used up, or the key's next press would send nothing.
    if (swallowed_ == key) swallowed_.reset();
}

bool Calling::clicked(KeyId key) {
    if (swallowed_ == key) {
        swallowed_.reset();
        return false;
    }
    if (endsCalling(key)) call_.reset();
    return true;
}

void Calling::update(bool portOpen, KeyActionContext& actions, KeyCues& cues, TimePoint now) {
    const KeyerPump& pump = actions.pump;
    if (call_ && (!portOpen || pump.breakIns() != call_->breakIns)) call_.reset();

    if (held_ && !held_->called && now >= held_->downAt + CallingHold) {
        // The release then sends nothing more.
        held_->called = true;
        swallowed_ = held_->key;
        // The key's action is carried out even with no port open; only the repeating needs the
        // port and a text that was queued.
        if (std::optional<Text> text = queue(held_->key, actions, cues); text && portOpen) {
            call_ = Call{held_->key, pump.breakIns(), *text, std::nullopt};
        }
    }

    if (call_ && !call_->pauseFrom) call_->pauseFrom = keyedAt(*call_, pump, now);
    if (call_ && call_->pauseFrom && now >= queueAt(*call_, pump)) {
        if (std::optional<Text> text = queue(call_->key, actions, cues)) {
            call_->text = *text;
            call_->pauseFrom.reset();
        } else {
            call_.reset();
        }
    }

    showLabel(actions, now);
    cues.showPause(call_ && call_->pauseFrom ? std::optional(call_->key) : std::nullopt);
}

std::optional<TimePoint> Calling::nextWakeUp(const KeyerPump& pump, TimePoint now) const {
    std::optional<TimePoint> wake;
    if (held_ && !held_->called) takeEarlier(wake, held_->downAt + CallingHold);
    if (!call_) return wake;
    if (const std::optional<TimePoint> ends = pauseEndsAt()) {
        takeEarlier(wake, queueAt(*call_, pump));
        // The seconds shown go down by one at each whole second before the end, the tenths
        // at each tenth.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(*ends - now);
        // With 2.45 s left, 3 is shown and the next change comes at 2 s left; in tenths, 25 is
        // shown and the next change comes at 2.4 s left.
        const std::int64_t shown = secondsShown(left);
        if (shown > 1) takeEarlier(wake, *ends - std::chrono::seconds(shown - 1));
        if (const std::int64_t tenths = tenthsShown(left); tenthsShown_ && tenths > 1) {
            takeEarlier(wake, *ends - std::chrono::milliseconds(100 * (tenths - 1)));
        }
        return wake;
    }
    if (pump.textBytesWritten() < call_->text.lastByte) return wake;  // the pump's to write
    if (!heard(*call_, pump)) {
        // Until update has noted carriedAt there may be no time to name, so now asks for a run at
        // once.
        takeEarlier(wake, pump.keyingEndsAt().value_or(call_->text.carriedAt.value_or(now)));
    }
    if (pump.reads() == KeyerReads::Polled) takeEarlier(wake, now + KeyerTiming.pollInterval);
    return wake;
}

std::optional<KeyId> Calling::key() const {
    if (!call_) return std::nullopt;
    return call_->key;
}

std::optional<TimePoint> Calling::pauseEndsAt() const {
    if (!call_ || !call_->pauseFrom || !pause_) return std::nullopt;
    return *call_->pauseFrom + *pause_;
}

std::u16string Calling::stripText(TimePoint now) const {
    if (!call_) return {};
    const std::optional<TimePoint> ends = pauseEndsAt();
    if (!ends) return nameOf(call_->key);
    // 2.45 s left gives 25 tenths, split into "2,5"; the lowest value shown is "0,1".
    const std::int64_t tenths =
        tenthsShown(std::chrono::ceil<std::chrono::microseconds>(*ends - now));
    return nameOf(call_->key) + u" \u00B7 " + decimalUtf16(tenths / 10) + u"," +
           decimalUtf16(tenths % 10) + u" s";
}

std::optional<Calling::Text> Calling::queue(KeyId key, KeyActionContext& actions, KeyCues& cues) {
    const KeyerPump& pump = actions.pump;
    // Bytes moving from waiting to written leave the sum unchanged, so a rise is what this key
    // queued: from 40 to 52, its text is bytes 41 to 52.
    const std::uint64_t before = pump.textBytesWritten() + pump.textBytesWaiting();
    performKeyAction(actions, key);
    // Must follow the action, since the cues find new text by the pump's raised count.
    cues.touched(key, actions.pump);
    const std::uint64_t after = pump.textBytesWritten() + pump.textBytesWaiting();
    if (after <= before) return std::nullopt;  // no port, or more than the pump holds
    return Text{before + 1, after, std::nullopt};
}

bool Calling::heard(const Call& call, const KeyerPump& pump) {
    const std::optional<KeyerStatus> status = pump.lastStatus();
    return pump.state() == KeyerLinkState::Talking && status &&
           status->textBytesWrittenBefore >= call.text.firstByte;
}

std::optional<TimePoint> Calling::keyedAt(Call& call, const KeyerPump& pump, TimePoint now) const {
    Text& text = call.text;
    if (pump.textBytesWritten() < text.lastByte) return std::nullopt;
    if (!text.carriedAt) text.carriedAt = pump.lineFreeAt();
    if (heard(call, pump)) {
        // Idle, said once the keyer has had the last byte; it said so a byte's time before
        // the read.
        const KeyerStatus status = pump.lastStatus().value();
        if (status.textBytesWrittenBefore < text.lastByte || status.at < *text.carriedAt ||
            status.reply.keying) {
            return std::nullopt;
        }
        // Taking off the byte time could lead back to before the line had carried the last byte,
        // hence the lower limit.
        return std::max(status.at - pump.byteTime(), *text.carriedAt);
    }
    // A keyer that says nothing (one that never answered, or keys without a word): the end
    // of the keying as the pump models it.
    const TimePoint keyed = pump.keyingEndsAt().value_or(*text.carriedAt);
    if (now < keyed) return std::nullopt;
    return keyed;
}

TimePoint Calling::queueAt(const Call& call, const KeyerPump& pump) const {
    // Needs pauseFrom to be set. With a pause of 2500 ms and a byte time of 8 ms, the text is
    // queued 2492 ms after the idle.
    return *call.pauseFrom + pause_.value_or(std::chrono::milliseconds(0)) - pump.byteTime();
}

void Calling::showLabel(KeyActionContext& actions, TimePoint now) {
    std::optional<std::pair<KeyId, std::u16string>> wanted;
    if (const std::optional<TimePoint> ends = pauseEndsAt()) {
        const std::u16string seconds =
            decimalUtf16(secondsShown(std::chrono::ceil<std::chrono::microseconds>(*ends - now)));
        const std::u16string named = nameOf(call_->key) + u" " + seconds;
        wanted = {call_->key, actions.window.labelFits(call_->key, named) ? named : seconds};
    }
    // labelled_ mirrors what the window was last told, so runs between two changes set no label.
    if (wanted == labelled_) return;
    if (labelled_ && (!wanted || wanted->first != labelled_->first)) {
        actions.window.setKeyLabel(labelled_->first, nameOf(labelled_->first));
    }
    if (wanted) actions.window.setKeyLabel(wanted->first, wanted->second);
    labelled_ = std::move(wanted);
}

}  // namespace pelorin
