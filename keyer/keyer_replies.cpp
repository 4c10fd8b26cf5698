#include "keyer/keyer_replies.h"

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
    if ((byte & KindMask) == StatusTag) {
        return {.kind = KeyerReplyKind::Status,
                .stopSending = (byte & StopSendingBit) != 0,
                .breakIn = (byte & BreakInBit) != 0,
                .keying = (byte & KeyingBit) != 0};
    }
    return {.kind = KeyerReplyKind::Other};
}

}  // namespace pelorin
