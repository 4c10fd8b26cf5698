#include "keyer/keyer_pump.h"

#include <algorithm>
#include <array>

#include "keyer/keyer_replies.h"
#include "keyer/keyer_text.h"

namespace pelorin {
namespace {

constexpr std::size_t ReadChunk = 64;

std::vector<std::uint8_t> bytesOf(const KeyerCommandEntry& command) {
    return {command.bytes().begin(), command.bytes().end()};
}

// The speed of a SetSpeed, for the modelled keying: its code is the speed.
std::optional<std::int64_t> speedOf(const KeyerCommandEntry& command) {
    if (command.command != KeyerCommand::SetSpeed) return std::nullopt;
    return command.code;
}

}  // namespace

void KeyerPump::start(TimePoint now, KeyerReads reads) {
    reads_ = reads;
    lastRun_ = now;
    echoes_.clear(now);
    state_ = KeyerLinkState::NoConnection;
    commands_.clear();
    text_.clear();
    lineFreeAt_ = now;
    anythingReceived_ = false;
    keyerSaysStop_ = false;
    lastStatus_.reset();
    // A keyer started anew, or found again, holds none of the text written before.
    keyerCleared();
    startupSpeed_ = speed_;
    if (!link_.isOpen()) return;
    state_ = KeyerLinkState::AwaitingAnswer;
    firstHostOpen_ = now;
    hostOpensSent_ = 1;
    write(keyer_command::HostOpen.bytes(), now);
}

void KeyerPump::sendText(std::u16string_view text) {
    if (!accepts()) return;
    const std::vector<std::uint8_t> bytes = encodeForKeyer(codePage_, text);
    // Refused whole: a text cut short would go on the air as something the operator never
    // wrote.
    if (heldBytes() + bytes.size() > timing_.heldBytesLimit) return;
    text_.insert(text_.end(), bytes.begin(), bytes.end());
}

void KeyerPump::sendCommand(const KeyerCommandEntry& command) {
    if (command.command == KeyerCommand::SetSpeed) speed_ = command;
    if (!accepts()) return;
    if (command.command != KeyerCommand::ClearBuffer) {
        commands_.push_back({bytesOf(command), false, speedOf(command)});
        return;
    }
    // The keyer empties its buffer when it gets the byte, so the text that waits here would
    // only be the rest of what it drops.
    dropText();
    commands_.push_front({bytesOf(command), true, std::nullopt});
}

void KeyerPump::run(TimePoint now) {
    lastRun_ = now;
    keying_.forget(now);
    if (!accepts()) return;
    readAll(now);
    if (state_ == KeyerLinkState::AwaitingAnswer) awaitAnswer(now);
    writeDue(now);
}

std::optional<TimePoint> KeyerPump::nextWakeUp() const {
    std::optional<TimePoint> wake;
    if (state_ == KeyerLinkState::AwaitingAnswer) {
        wake = firstHostOpen_ + timing_.answerWait;
        if (!anythingReceived_ && hostOpensSent_ < timing_.hostOpens) {
            wake = std::min(*wake, firstHostOpen_ + hostOpensSent_ * timing_.hostOpenRetry);
        }
    } else if (!writes() || (commands_.empty() && text_.empty())) {
        return std::nullopt;
    } else if (const std::optional<NextWrite> next = nextWrite()) {
        wake = std::max(lastRun_, allowedAt(*next));
    }
    // Something waits for the keyer (its answer, or the end of its "stop sending"), which
    // only a read can show.
    if (reads_ == KeyerReads::Polled) {
        const TimePoint poll = lastRun_ + timing_.pollInterval;
        wake = wake ? std::min(*wake, poll) : poll;
    }
    return wake;
}

std::optional<TimePoint> KeyerPump::leaveHostMode(TimePoint now) {
    commands_.clear();
    text_.clear();
    std::optional<TimePoint> carried;
    if (accepts()) {
        // Behind whatever the line still carries: a command is always written whole, so none
        // is ever cut.
        write(keyer_command::HostClose.bytes(), now);
        if (state_ != KeyerLinkState::LineGone) carried = lineFreeAt_;
    }
    state_ = KeyerLinkState::NoConnection;
    keyerCleared();
    return carried;
}

void KeyerPump::readAll(TimePoint now) {
    std::array<std::uint8_t, ReadChunk> buffer{};
    for (;;) {
        const Transfer read = link_.readBytes(buffer);
        if (read.lineGone) {
            loseLine();
            break;
        }
        const auto count = static_cast<std::size_t>(std::max(read.count, 0));
        for (std::size_t i = 0; i < count; ++i) receive(buffer[i]);
        if (count < buffer.size()) break;
    }
    echoes_.readDone(now);
}

void KeyerPump::receive(std::uint8_t byte) {
    // The echo of what was written is nothing the keyer said, nor that anything is there.
    if (echoes_.isEcho(byte)) return;
    anythingReceived_ = true;
    const KeyerReply reply = keyerReplyOf(byte);
    if (reply.kind == KeyerReplyKind::Status) {
        keyerSaysStop_ = reply.stopSending;
        lastStatus_ = KeyerStatus{reply, lastRun_, textBytesWritten_};
        if (reply.breakIn) {
            ++breakIns_;
            dropText();
            keyerCleared();
        }
        return;
    }
    if (reply.kind != KeyerReplyKind::Answer) return;
    if (state_ == KeyerLinkState::AwaitingAnswer && hostOpensSent_ == 1) {
        state_ = KeyerLinkState::Talking;
        queueStartup(false, startupSpeed_);
    } else if (state_ == KeyerLinkState::AwaitingAnswer || state_ == KeyerLinkState::NotAnswering) {
        // An answer to a repeated host open, or one that came after the wait gave up: what
        // the keyer got before (a reboot's loss, part of a host open, the start-up sent
        // before it listened) is unknown, so it gets the whole start-up once more, with the
        // speed the keys have set.
        state_ = KeyerLinkState::Talking;
        queueStartup(true, speed_);
    }
}

void KeyerPump::awaitAnswer(TimePoint now) {
    if (now >= firstHostOpen_ + timing_.answerWait) {
        // A device that only listens, or no keyer: it gets what it would have got without
        // the wait, in the same order.
        state_ = KeyerLinkState::NotAnswering;
        queueStartup(false, startupSpeed_);
        return;
    }
    if (!anythingReceived_ && hostOpensSent_ < timing_.hostOpens &&
        now >= firstHostOpen_ + hostOpensSent_ * timing_.hostOpenRetry) {
        ++hostOpensSent_;
        write(keyer_command::HostOpen.bytes(), now);
    }
}

void KeyerPump::queueStartup(bool withHostOpen, const KeyerCommandEntry& speed) {
    // Ahead of the commands the keys have queued meanwhile, in the start-up's order.
    std::vector<KeyerCommandEntry> commands = {keyer_command::SetMode, keyer_command::SetPinConfig,
                                               speed};
    if (withHostOpen) commands.insert(commands.begin(), keyer_command::HostOpen);
    for (auto command = commands.rbegin(); command != commands.rend(); ++command) {
        commands_.push_front({bytesOf(*command), false, speedOf(*command)});
    }
}

void KeyerPump::writeDue(TimePoint now) {
    while (writes()) {
        const std::optional<NextWrite> next = nextWrite();
        if (!next) return;
        if (allowedAt(*next) > now) return;
        // The keyer's "stop sending" goes with its buffer.
        if (next->clearsBuffer) keyerSaysStop_ = false;
        // Copied and taken off the queue first, as the write may find the line gone and drop
        // the queue.
        const std::vector<std::uint8_t> bytes(next->bytes.begin(), next->bytes.end());
        std::optional<std::int64_t> speedWpm;
        if (next->isText) {
            text_.pop_front();
            ++textBytesWritten_;
        } else {
            speedWpm = commands_.front().speedWpm;
            commands_.pop_front();
        }
        write(bytes, now);
        // What the keyer does once the line has carried the bytes.
        if (next->isText) {
            keying_.add(bytes.front(), lineFreeAt_);
        } else if (next->clearsBuffer) {
            keyerCleared();
        } else if (speedWpm) {
            keying_.setSpeed(*speedWpm, lineFreeAt_);
        }
    }
}

std::optional<KeyerPump::NextWrite> KeyerPump::nextWrite() const {
    if (!commands_.empty()) {
        const Command& command = commands_.front();
        return NextWrite{command.bytes, false, command.clearsBuffer};
    }
    if (text_.empty() || keyerSaysStop_) return std::nullopt;
    return NextWrite{std::span(&text_.front(), 1), true, false};
}

TimePoint KeyerPump::keyingAllowsAt() const {
    return keying_.fewerThanFrom(timing_.charactersAhead).value_or(TimePoint::min());
}

TimePoint KeyerPump::allowedAt(const NextWrite& next) const {
    if (next.clearsBuffer) return TimePoint::min();
    const TimePoint paced = paceAllowsAt(next.bytes.size());
    // A keyer that has not answered may not be keying at the speed set (a keyer ignores
    // commands before host open), so its keying is not known: text goes at the line's pace.
    const bool keyingKnown = state_ == KeyerLinkState::Talking;
    return next.isText && keyingKnown ? std::max(paced, keyingAllowsAt()) : paced;
}

TimePoint KeyerPump::paceAllowsAt(std::size_t count) const {
    const auto room =
        std::max<std::int64_t>(BytesAheadOfTheLine - static_cast<std::int64_t>(count), 0);
    return lineFreeAt_ - room * timing_.byteTime;
}

void KeyerPump::write(std::span<const std::uint8_t> bytes, TimePoint now) {
    const Transfer written = link_.writeBytes(bytes);
    // What the platform did not take never reaches the line: a failed write loses its bytes,
    // as every write did before there was a pump.
    const auto taken =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(written.count, 0)), bytes.size());
    echoes_.wrote(bytes.first(taken), std::max(lineFreeAt_, now), timing_.byteTime);
    lineFreeAt_ = std::max(lineFreeAt_, now) + static_cast<std::int64_t>(taken) * timing_.byteTime;
    if (written.lineGone) loseLine();
}

std::size_t KeyerPump::heldBytes() const {
    std::size_t held = text_.size();
    for (const Command& command : commands_) held += command.bytes.size();
    return held;
}

void KeyerPump::dropText() { text_.clear(); }

void KeyerPump::loseLine() {
    state_ = KeyerLinkState::LineGone;
    commands_.clear();
    text_.clear();
    keyerCleared();  // no keyer is reached any more
}

}  // namespace pelorin
