/*
 * Derives character times from line settings and paces bytes by them. PacedLine stores only the
 * next arrival and the spacing of the run, and computes later arrivals from these. A caller
 * announces bytes with bytesWaiting(), asks arrivedBy(), then reports to took(), which starts the
 * next run or idles the line.
 */
#include "tools/keyer-sim/line.h"

namespace pelorin::keyersim {

int bitsPerCharacter(const LineSettings& settings) {
    return 1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
}

Micros characterTime(const LineSettings& settings) {
    const long long bits = bitsPerCharacter(settings);
    // A baud of zero or less falls back to the keyer's, so the division is defined.
    const long long baud = settings.baud > 0 ? settings.baud : KeyerLineSettings.baud;
    // Half the divisor rounds to nearest: (11,000,000 + 600) / 1200 = 9167.
    return Micros{(bits * 1'000'000LL + baud / 2) / baud};
}

std::string describeLine(const LineSettings& settings) {
    return std::to_string(settings.baud) + " " + std::to_string(settings.dataBits) +
           settings.parity + std::to_string(settings.stopBits);
}

PacedLine::PacedLine(Micros characterTime)
    : characterTime_(characterTime), runTime_(characterTime) {}

void PacedLine::setCharacterTime(Micros characterTime) { characterTime_ = characterTime; }

void PacedLine::bytesWaiting(Micros now) {
    // A run under way keeps its timing.
    if (carrying_) return;
    carrying_ = true;
    runTime_ = characterTime_;
    nextArrival_ = now + runTime_;
}

std::size_t PacedLine::arrivedBy(Micros now) const {
    if (!carrying_ || now < nextArrival_) return 0;
    // With nextArrival_ 10,000 and runTime_ 9167, one byte has arrived at 19,166 and two at
    // 19,167.
    return static_cast<std::size_t>((now - nextArrival_) / runTime_) + 1;
}

Micros PacedLine::arrivalOf(std::size_t index) const {
    return nextArrival_ + runTime_ * static_cast<long long>(index);
}

void PacedLine::took(std::size_t count, bool more, Micros now) {
    if (!carrying_) return;
    if (!more) {
        carrying_ = false;
        return;
    }
    const std::size_t arrived = arrivedBy(now);
    if (arrived == 0) return;  // the byte on its way is still on its way
    // arrived is at least 1 here, so a count of 0 takes now and never reaches count - 1.
    const Micros start = count < arrived ? now : arrivalOf(count - 1);
    runTime_ = characterTime_;
    nextArrival_ = start + runTime_;
}

}  // namespace pelorin::keyersim
