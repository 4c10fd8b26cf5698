#pragma once

// What the keyer sends back in host mode, one byte at a time: its status (110xxxxx), the
// position of its speed knob (10xxxxxx), and below 0x80 the answer to host open (its version).
// A byte 111xxxxx is none of them.

#include <cstdint>

namespace pelorin {

enum class KeyerReplyKind : std::uint8_t {
    Answer,     // the answer to host open
    Status,     // sent on every change of the keyer's state
    SpeedKnob,  // the knob was turned; the program does not follow it
    Other,      // no reply that the program knows
};

struct KeyerReply {
    KeyerReplyKind kind = KeyerReplyKind::Other;
    bool stopSending = false;  // Status: its buffer is more than two thirds full
    bool breakIn = false;      // Status: the paddle was touched, and its buffer is cleared
    bool keying = false;       // Status: it is keying a character

    friend bool operator==(const KeyerReply&, const KeyerReply&) = default;
};

KeyerReply keyerReplyOf(std::uint8_t byte);

}  // namespace pelorin
