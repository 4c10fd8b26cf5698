/*
 * Runs a simulated keyer on times given by the test, and keeps what it reports for the test to
 * look at. Bytes, paddle touches and the opening of the line go in through calls that return the
 * run itself, so they can be chained. The keyer answers through a callback, which stores each
 * event and, where there is one, its transcript line. Replies and key times are then picked out of
 * the stored events.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/keyer-sim/events.h"
#include "tools/keyer-sim/simulated_keyer.h"
#include "tools/keyer-sim/transcript.h"

namespace pelorin::keyersim::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text(std::string_view characters) {
    return Bytes(characters.begin(), characters.end());
}

inline Micros ms(long long milliseconds) { return Micros{milliseconds * 1000}; }

// What the program writes at start-up: host open, mode 12, pin configuration 0C, speed.
inline Bytes startup(std::uint8_t speed = 12) {
    return {0x00, 0x02, 0x0E, 0x12, 0x09, 0x0C, 0x02, speed};
}

struct Feed {
    Micros at;
    Bytes bytes;
};

// A byte the keyer sent back, and when.
struct Sent {
    Micros at;
    std::uint8_t byte;
    friend bool operator==(const Sent&, const Sent&) = default;
    friend void PrintTo(const Sent& sent, std::ostream* out) {
        *out << formatTime(sent.at) << ": " << std::hex << int{sent.byte} << std::dec;
    }
};

// A keyer fed bytes at given times on a virtual clock, recording everything it reports.
struct KeyerRun {
    // The callback holds `this`, so a run must stay where it was built. It reads `raw` at each
    // event, so a change of `raw` affects the lines that follow and not those already stored.
    explicit KeyerRun(KeyerBehaviour behaviour = {})
        : keyer(
              [this](const TimedEvent& timed) {
                  events.push_back(timed);
                  if (auto line = transcriptLine(timed, raw)) transcript.push_back(*line);
              },
              behaviour) {}
    explicit KeyerRun(std::size_t capacity) : KeyerRun(KeyerBehaviour::withBuffer(capacity)) {}

    std::vector<TimedEvent> events;
    std::vector<std::string> transcript;
    bool raw = false;
    // Declared after the fields that the callback fills, so they exist before the keyer and
    // outlive it.
    SimulatedKeyer keyer;

    KeyerRun& feed(Micros at, const Bytes& bytes) {
        keyer.receive(bytes, at);
        return *this;
    }
    KeyerRun& until(Micros at) {
        keyer.advance(at);
        return *this;
    }
    KeyerRun& paddle(Micros at, Micros held = Micros{0}) {
        keyer.touchPaddle(at, held);
        return *this;
    }
    KeyerRun& opened(Micros at) {
        keyer.lineOpened(at);
        return *this;
    }

    std::vector<Sent> sent() const {
        std::vector<Sent> bytes;
        for (const TimedEvent& timed : events) {
            if (const auto* reply = std::get_if<event::Reply>(&timed.event)) {
                bytes.push_back({timed.time, reply->byte});
            }
        }
        return bytes;
    }
    // The transcript without the lines of the bytes sent back.
    std::vector<std::string> reported() const {
        std::vector<std::string> lines;
        for (const std::string& line : transcript) {
            // A reply is known by the word at index 9, so this rests on exactly nine characters
            // standing ahead of it in the line.
            if (line.find("  sent ") != 9) lines.push_back(line);
        }
        return lines;
    }

    template <typename Kind>
    std::vector<Micros> timesOf() const {
        std::vector<Micros> times;
        for (const TimedEvent& timed : events) {
            if (std::holds_alternative<Kind>(timed.event)) times.push_back(timed.time);
        }
        return times;
    }
    std::vector<Micros> keyDowns() const { return timesOf<event::KeyDown>(); }
    std::vector<Micros> keyUps() const { return timesOf<event::KeyUp>(); }
};

}  // namespace pelorin::keyersim::testing
