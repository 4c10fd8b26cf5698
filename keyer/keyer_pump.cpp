#include "keyer/keyer_pump.h"

#include <algorithm>
#include <array>

namespace pelorin {
namespace {

// What the keyer sends: status 110xxxxx, the speed knob 10xxxxxx, and below 0x80 the answer
// to host open (its version).
constexpr std::uint8_t StatusMask = 0xE0;
constexpr std::uint8_t StatusTag = 0xC0;
constexpr std::uint8_t StopSendingBit = 0x01;  // its buffer is more than two thirds full
constexpr std::uint8_t BreakInBit = 0x02;      // the paddle was touched: its buffer is cleared
constexpr std::uint8_t FirstNonAnswer = 0x80;

constexpr std::size_t ReadChunk = 64;

std::vector<std::uint8_t> commandBytes(std::int64_t code) {
    const std::optional<KeyerCommandEntry> entry = findKeyerCommand(code);
    if (!entry) return {};
    return {entry->bytes().begin(), entry->bytes().end()};
}

}  // namespace

void KeyerPump::start(KeyerTime now, KeyerReads reads) {
    reads_ = reads;
    lastRun_ = now;
    state_ = KeyerLinkState::NoConnection;
    queue_.clear();
    lineFreeAt_ = now;
    anythingReceived_ = false;
    keyerSaysStop_ = false;
    lastStatus_.reset();
    startupSpeedCode_ = speedCode_;
    if (!link_.isOpen()) return;
    state_ = KeyerLinkState::AwaitingAnswer;
    firstHostOpen_ = now;
    hostOpensSent_ = 1;
    write(commandBytes(keyer_code::HostOpen), now);
}

void KeyerPump::sendText(std::u16string_view text) {
    if (!accepts()) return;
    std::vector<std::uint8_t> bytes = link_.textBytes(text);
    if (bytes.empty()) return;
    queue_.push_back({true, std::move(bytes)});
}

void KeyerPump::sendCommand(std::int64_t code) {
    const std::optional<KeyerCommandEntry> entry = findKeyerCommand(code);
    if (!entry) return;
    if (entry->command == KeyerCommand::SetSpeed) speedCode_ = code;
    if (!accepts()) return;
    Item item{false, commandBytes(code)};
    if (entry->command != KeyerCommand::ClearBuffer) {
        queue_.push_back(std::move(item));
        return;
    }
    // The keyer empties its buffer when it gets the byte, so the text that waits here would
    // only be the rest of what it drops.
    dropText();
    item.clearsBuffer = true;
    queue_.push_front(std::move(item));
}

void KeyerPump::run(KeyerTime now) {
    lastRun_ = now;
    if (!accepts()) return;
    readAll();
    if (state_ == KeyerLinkState::AwaitingAnswer) awaitAnswer(now);
    writeDue(now);
}

std::optional<KeyerTime> KeyerPump::nextWakeUp() const {
    std::optional<KeyerTime> wake;
    if (state_ == KeyerLinkState::AwaitingAnswer) {
        wake = firstHostOpen_ + timing_.answerWait;
        if (!anythingReceived_ && hostOpensSent_ < timing_.hostOpens) {
            wake = std::min(*wake, firstHostOpen_ + hostOpensSent_ * timing_.hostOpenRetry);
        }
    } else if (!writes() || queue_.empty()) {
        return std::nullopt;
    } else if (const std::optional<std::size_t> index = nextItem()) {
        const Item& item = queue_[*index];
        wake = item.clearsBuffer ? lastRun_
                                 : std::max(lastRun_, paceAllowsAt(nextWrite(item).size()));
    }
    // Something waits for the keyer (its answer, or the end of its "stop sending"), which
    // only a read can show.
    if (reads_ == KeyerReads::Polled) {
        const KeyerTime poll = lastRun_ + timing_.pollInterval;
        wake = wake ? std::min(*wake, poll) : poll;
    }
    return wake;
}

std::optional<KeyerTime> KeyerPump::leaveHostMode(KeyerTime now) {
    queue_.clear();
    std::optional<KeyerTime> carried;
    if (accepts()) {
        // Behind whatever the line still carries: a command is always written whole, so none
        // is ever cut.
        write(commandBytes(keyer_code::HostClose), now);
        if (state_ != KeyerLinkState::LineGone) carried = lineFreeAt_;
    }
    state_ = KeyerLinkState::NoConnection;
    return carried;
}

std::size_t KeyerPump::textBytesWaiting() const {
    std::size_t waiting = 0;
    for (const Item& item : queue_) {
        if (item.isText) waiting += item.bytes.size() - item.sent;
    }
    return waiting;
}

void KeyerPump::readAll() {
    std::array<std::uint8_t, ReadChunk> buffer{};
    for (;;) {
        const Transfer read = link_.readBytes(buffer);
        if (read.lineGone) {
            loseLine();
            return;
        }
        const auto count = static_cast<std::size_t>(std::max(read.count, 0));
        for (std::size_t i = 0; i < count; ++i) receive(buffer[i]);
        if (count < buffer.size()) return;
    }
}

void KeyerPump::receive(std::uint8_t byte) {
    anythingReceived_ = true;
    if ((byte & StatusMask) == StatusTag) {
        keyerSaysStop_ = (byte & StopSendingBit) != 0;
        lastStatus_ = KeyerStatus{byte, lastRun_, textBytesWritten_};
        if ((byte & BreakInBit) != 0) {
            ++breakIns_;
            dropText();
        }
        return;
    }
    if (byte >= FirstNonAnswer) return;  // the speed knob, which the program does not follow
    if (state_ == KeyerLinkState::AwaitingAnswer && hostOpensSent_ == 1) {
        state_ = KeyerLinkState::Talking;
        queueStartup(false, startupSpeedCode_);
    } else if (state_ == KeyerLinkState::AwaitingAnswer || state_ == KeyerLinkState::NotAnswering) {
        // An answer to a repeated host open, or one that came after the wait gave up: what
        // the keyer got before (a reboot's loss, part of a host open, the start-up sent
        // before it listened) is unknown, so it gets the whole start-up once more, with the
        // speed the keys have set.
        state_ = KeyerLinkState::Talking;
        queueStartup(true, speedCode_);
    }
}

void KeyerPump::awaitAnswer(KeyerTime now) {
    if (now >= firstHostOpen_ + timing_.answerWait) {
        // A device that only listens, or no keyer: it gets what it would have got without
        // the wait, in the same order.
        state_ = KeyerLinkState::NotAnswering;
        queueStartup(false, startupSpeedCode_);
        return;
    }
    if (!anythingReceived_ && hostOpensSent_ < timing_.hostOpens &&
        now >= firstHostOpen_ + hostOpensSent_ * timing_.hostOpenRetry) {
        ++hostOpensSent_;
        write(commandBytes(keyer_code::HostOpen), now);
    }
}

void KeyerPump::queueStartup(bool withHostOpen, std::int64_t speedCode) {
    // Ahead of everything the keys have queued meanwhile, in the start-up's order.
    std::vector<std::int64_t> codes = {keyer_code::SetMode, keyer_code::SetPinConfig, speedCode};
    if (withHostOpen) codes.insert(codes.begin(), keyer_code::HostOpen);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        queue_.push_front({false, commandBytes(*code)});
    }
}

void KeyerPump::writeDue(KeyerTime now) {
    while (writes()) {
        const std::optional<std::size_t> index = nextItem();
        if (!index) return;
        Item& item = queue_[*index];
        const std::span<const std::uint8_t> next = nextWrite(item);
        if (!item.clearsBuffer && paceAllowsAt(next.size()) > now) return;
        // The keyer's "stop sending" goes with its buffer.
        if (item.clearsBuffer) keyerSaysStop_ = false;
        // Copied, as the write may find the line gone and drop the queue.
        const std::vector<std::uint8_t> bytes(next.begin(), next.end());
        item.sent += bytes.size();
        if (item.isText) textBytesWritten_ += bytes.size();
        if (item.sent == item.bytes.size()) {
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(*index));
        }
        write(bytes, now);
    }
}

std::optional<std::size_t> KeyerPump::nextItem() const {
    if (queue_.empty()) return std::nullopt;
    if (!keyerSaysStop_) return 0;
    const auto command =
        std::find_if(queue_.begin(), queue_.end(), [](const Item& item) { return !item.isText; });
    if (command == queue_.end()) return std::nullopt;
    return static_cast<std::size_t>(command - queue_.begin());
}

std::span<const std::uint8_t> KeyerPump::nextWrite(const Item& item) {
    const std::span<const std::uint8_t> rest = std::span(item.bytes).subspan(item.sent);
    return item.isText ? rest.first(1) : rest;
}

KeyerTime KeyerPump::paceAllowsAt(std::size_t count) const {
    const auto room =
        std::max<std::int64_t>(BytesAheadOfTheLine - static_cast<std::int64_t>(count), 0);
    return lineFreeAt_ - room * timing_.byteTime;
}

void KeyerPump::write(std::span<const std::uint8_t> bytes, KeyerTime now) {
    const Transfer written = link_.writeBytes(bytes);
    // What the platform did not take never reaches the line: a failed write loses its bytes,
    // as every write did before there was a pump.
    lineFreeAt_ = std::max(lineFreeAt_, now) + std::max(written.count, 0) * timing_.byteTime;
    if (written.lineGone) loseLine();
}

void KeyerPump::dropText() {
    std::erase_if(queue_, [](const Item& item) { return item.isText; });
}

void KeyerPump::loseLine() {
    state_ = KeyerLinkState::LineGone;
    queue_.clear();
}

}  // namespace pelorin
