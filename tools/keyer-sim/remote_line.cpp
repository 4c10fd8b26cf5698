/*
 * Carries bytes both ways between keyer and program, each with a delay, and lets the line stall. A
 * queued byte keeps only the time it is due; its arrival is worked out from the stalls when asked
 * for, so a stall also holds back bytes already on the way. Times passed to send() and stall()
 * must not run backwards, as the queues and the stall list rely on their order.
 */
#include "tools/keyer-sim/remote_line.h"

#include <algorithm>

namespace pelorin::keyersim {

void RemoteLine::send(LineEnd to, std::uint8_t byte, Micros sent) {
    direction(to).push_back({sent + delay_, byte});
}

void RemoteLine::stall(Micros now, Micros length) {
    if (length <= Micros{0}) return;
    const Micros until = now + length;
    // A stall that begins before the last one ends, or just as it ends, is joined to it: 0 to 100
    // followed by 50 to 150 becomes 0 to 150. A shorter one inside it changes nothing.
    if (!stalls_.empty() && stalls_.back().until >= now) {
        stalls_.back().until = std::max(stalls_.back().until, until);
        return;
    }
    stalls_.push_back({now, until});
}

// With a stall from 100 to 300, a byte due at 99 arrives at 99, one due at 100 arrives at 300, and
// one due at 300 is on time. One lookup is enough because stall() joins stalls that touch.
Micros RemoteLine::arrivalOf(Micros due) const {
    // The last stall that began at or before the moment, if it still held then.
    const auto after = std::upper_bound(stalls_.begin(), stalls_.end(), due,
                                        [](Micros time, const Stall& s) { return time < s.from; });
    if (after == stalls_.begin()) return due;
    const Stall& covering = *(after - 1);
    return due < covering.until ? covering.until : due;
}

std::optional<Micros> RemoteLine::nextArrival() const {
    std::optional<Micros> next;
    for (const std::deque<OnTheWay>* way : {&toKeyer_, &toProgram_}) {
        if (way->empty()) continue;
        const Micros arrival = arrivalOf(way->front().due);
        if (!next || arrival < *next) next = arrival;
    }
    return next;
}

std::vector<LineArrival> RemoteLine::arrivedBy(Micros now) {
    std::vector<LineArrival> arrived;
    for (;;) {
        // The earlier of the two ways' next arrivals; at the same time the one due first.
        std::optional<LineEnd> next;
        Micros nextTime{0}, nextDue{0};
        for (const LineEnd end : {LineEnd::Keyer, LineEnd::Program}) {
            const std::deque<OnTheWay>& way = direction(end);
            if (way.empty()) continue;
            const Micros arrival = arrivalOf(way.front().due);
            if (arrival > now) continue;
            // After a stall many bytes share one arrival time, so the due time restores their
            // order across the two ways. If that is equal too, the keyer's byte goes first, as its
            // end is looked at first.
            if (!next || arrival < nextTime || (arrival == nextTime && way.front().due < nextDue)) {
                next = end;
                nextTime = arrival;
                nextDue = way.front().due;
            }
        }
        if (!next) return arrived;
        std::deque<OnTheWay>& way = direction(*next);
        arrived.push_back({nextTime, *next, way.front().byte, nextTime != nextDue});
        way.pop_front();
    }
}

std::string stallText(Micros length) {
    return "line stalled: nothing passes either way for " + std::to_string(length.count() / 1000) +
           " ms";
}

std::optional<std::string> stallOverText(std::span<const LineArrival> arrivals) {
    std::size_t toKeyer = 0, toProgram = 0;
    for (const LineArrival& arrival : arrivals) {
        if (!arrival.waitedOutStall) continue;
        ++(arrival.end == LineEnd::Keyer ? toKeyer : toProgram);
    }
    // Without a byte that waited there is nothing to report, even if others arrived.
    if (toKeyer + toProgram == 0) return std::nullopt;
    const auto bytes = [](std::size_t count) {
        return std::to_string(count) + (count == 1 ? " byte" : " bytes");
    };
    return "the line is back: what waited arrives at once, " + bytes(toKeyer) +
           " at the keyer and " + std::to_string(toProgram) + " at the program";
}

}  // namespace pelorin::keyersim
