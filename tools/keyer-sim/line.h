#pragma once

#include <cstddef>
#include <string>

#include "tools/keyer-sim/events.h"

namespace pelorin::keyersim {

// The settings of an asynchronous serial line, as the terminal was given them.
struct LineSettings {
    int baud = 1200;
    int dataBits = 8;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stopBits = 2;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The keyer's own line: 1200 baud, 8 data bits, no parity, 2 stop bits.
inline constexpr LineSettings KeyerLineSettings{};

// The bits that carry one character: a start bit, the data bits, a parity bit, the stop bits.
int bitsPerCharacter(const LineSettings& settings);

// How long the line takes to carry one character (11 bits at 1200 baud: 9167 us).
Micros characterTime(const LineSettings& settings);

// "1200 8N2".
std::string describeLine(const LineSettings& settings);

// A serial line between the program and the keyer: it carries one byte at a time, each taking
// the character time, so that what the sender has written waits at its end (in the terminal)
// until the line has carried it. The time is injected, as everywhere in the core.
//
// The bytes that wait are not read from the terminal until they have arrived: the terminal
// keeps the rest, as a sender's UART does.
class PacedLine {
public:
    explicit PacedLine(Micros characterTime);

    // Applies from the next byte that the line starts to carry.
    void setCharacterTime(Micros characterTime);
    Micros characterTime() const { return characterTime_; }

    // A byte is on its way.
    bool carrying() const { return carrying_; }

    // Bytes wait at the sender's end at `now`: while the line is idle, the first of them
    // starts now.
    void bytesWaiting(Micros now);

    // When the byte on its way arrives (only while carrying()).
    Micros nextArrival() const { return nextArrival_; }

    // How many bytes have arrived by `now`, back to back from nextArrival(); none while idle.
    std::size_t arrivedBy(Micros now) const;

    // When the `index`th of the bytes that have arrived did so (0 is nextArrival()).
    Micros arrivalOf(std::size_t index) const;

    // `count` of the bytes that have arrived by `now` were taken. With `more`, further bytes
    // wait: after all that had arrived they follow back to back (the next one started as the
    // last taken one arrived); after fewer, the sender had not written more then, and the next
    // starts now. Without `more`, the line goes idle.
    void took(std::size_t count, bool more, Micros now);

private:
    Micros characterTime_;  // for the next byte started
    Micros runTime_;        // of the bytes on their way, back to back
    bool carrying_ = false;
    Micros nextArrival_{0};
};

}  // namespace pelorin::keyersim
