/*
 * Sorts a keyer's byte by its top bits, and matches bytes read against a queue of bytes written to
 * tell echoes from replies. A match uses up the written byte and those ahead of it. Each match is
 * measured from the read before, so readDone has to follow the isEcho calls for its read.
 */
#include "keyer/keyer_replies.h"

#include <algorithm>

namespace pelorin {
namespace {

constexpr std::uint8_t FirstNonAnswer = 0x80;
constexpr std::uint8_t KindMask = 0xE0;  // status and the bytes above it: the top three bits
constexpr std::uint8_t StatusTag = 0xC0;
constexpr std::uint8_t KnobMask = 0xC0;  // the knob: the top two bits
constexpr std::uint8_t KnobTag = 0x80;
constexpr std::uint8_t StopSendingBit = 0x01;
constexpr std::uint8_t BreakInBit = 0x02;
constexpr std::uint8_t KeyingBit = 0x04;

}  // namespace

KeyerReply keyerReplyOf(std::uint8_t byte) {
    if (byte < FirstNonAnswer) return {.kind = KeyerReplyKind::Answer};
    if ((byte & KnobMask) == KnobTag) return {.kind = KeyerReplyKind::SpeedKnob};
    // For example, 0xC5 gives 0xC0 under the mask: a status with stopSending and keying set and
    // breakIn clear.
    if ((byte & KindMask) == StatusTag) {
        return {.kind = KeyerReplyKind::Status,
                .stopSending = (byte & StopSendingBit) != 0,
                .breakIn = (byte & BreakInBit) != 0,
                .keying = (byte & KeyingBit) != 0};
    }
    return {.kind = KeyerReplyKind::Other};
}

void WrittenEchoes::clear(TimePoint now) {
    written_.clear();
    lastRead_ = now;
}

void WrittenEchoes::wrote(std::span<const std::uint8_t> bytes, TimePoint from,
                          std::chrono::microseconds byteTime) {
    for (const std::uint8_t byte : bytes) {
        from += byteTime;
        written_.push_back({byte, from});
    }
}

bool WrittenEchoes::isEcho(std::uint8_t byte) {
    // Counted from the last read, not from the present: a byte may have waited since then, and a
    // late read must not make its echo look too old.
    const TimePoint echoFrom = lastRead_ - window_;
    const auto echoed = std::find_if(written_.begin(), written_.end(), [&](const Written& w) {
        return w.byte == byte && w.carriedAt >= echoFrom;
    });
    if (echoed == written_.end()) return false;
    written_.erase(written_.begin(), echoed + 1);
    return true;
}

void WrittenEchoes::readDone(TimePoint now) {
    lastRead_ = now;
    // What no later read can take for an echo any more.
    while (!written_.empty() && written_.front().carriedAt < now - window_) written_.pop_front();
}

}  // namespace pelorin
