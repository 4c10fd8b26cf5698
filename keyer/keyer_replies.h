#pragma once

// What the keyer sends back in host mode, one byte at a time: its status (110xxxxx), the
// position of its speed knob (10xxxxxx), and below 0x80 the answer to host open (its version).
// A byte 111xxxxx is none of them.

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>

#include "clock/clock.h"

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

// The bytes written lately, to tell the echo of a loopback plug or an echoing device from
// what a keyer sends: a keyer never repeats what it is sent, and neither its answer (a version
// byte) nor its status is a byte the program writes. A byte read is an echo when it repeats
// one that was written and carried at most `window` before the read ahead of this one (the
// byte came in after that read), or later: a pseudo-terminal echoes before the modelled line
// has carried the byte. An echo comes back in the order written, so it also takes the bytes
// written before the one it repeats.
class WrittenEchoes {
public:
    explicit WrittenEchoes(std::chrono::microseconds window) : window_(window) {}

    // Forgets every byte written; `now` counts as the last read.
    void clear(TimePoint now);
    // The bytes were written and the line carries them from `from` on, one each byteTime.
    void wrote(std::span<const std::uint8_t> bytes, TimePoint from,
               std::chrono::microseconds byteTime);
    // Whether the byte, read now, is the echo of one written; if so, that one is used up.
    bool isEcho(std::uint8_t byte);
    // Everything that came in has been read, at `now`.
    void readDone(TimePoint now);

private:
    struct Written {
        std::uint8_t byte;
        TimePoint carriedAt;
    };

    std::chrono::microseconds window_;
    TimePoint lastRead_{};
    std::deque<Written> written_;  // oldest first
};

}  // namespace pelorin
