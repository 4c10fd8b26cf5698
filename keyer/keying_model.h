#pragma once

// What the keyer's keying of the text it has been sent looks like from the program: each
// character keyed, at the earliest, once the line has carried it and the characters before it
// have been keyed, taking the time of its Morse sign at the speed last set. Keyers key with
// fixed timing, so the program can tell how many characters a keyer without delay on its line
// still holds; the pump sends text only while few are ahead of this keying, so that a line
// with a long or varying delay (a network between the program and the keyer) never fills the
// keyer's buffer. Portable: the times are arguments.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "clock/clock.h"

namespace pelorin {

// How long a keyer keys one text byte at the speed, with the gap after it: a sign's elements
// (a dot 1200/wpm ms, a dash three dots) with a dot between them and three dots after the
// sign; a space four dots, which make the seven of a word gap with the three before it;
// nothing for a byte without a Morse code (morseCode), which the keyer skips. Rounded down
// to whole microseconds, so that the model is never later than the keyer.
std::chrono::microseconds keyingTime(std::uint8_t byte, std::int64_t wordsPerMinute);

// How many of the characters keyed last the model remembers (what the panel shows of them).
inline constexpr std::size_t RememberedKeyedCharacters = 8;

class KeyingModel {
public:
    // One character written, with the times of its keying.
    struct Character {
        std::uint8_t byte;
        TimePoint carried;
        TimePoint begins;
        TimePoint ends;
    };

    explicit KeyingModel(std::int64_t wordsPerMinute) : wordsPerMinute_(wordsPerMinute) {}

    // The line has carried the speed command by `at`: the characters not begun by then take
    // the new speed, the one being keyed keeps its time (at most one character's difference
    // to a keyer that changes from the next element).
    void setSpeed(std::int64_t wordsPerMinute, TimePoint at);
    // The line has carried the text byte by `carried`.
    void add(std::uint8_t byte, TimePoint carried);
    // The keyer's buffer has been emptied (the text dropped, a break-in, a new start, the end
    // of host mode): nothing is ahead, and nothing counts as keyed last.
    void clear() {
        characters_.clear();
        keyed_.clear();
    }

    // When fewer than `bound` characters are ahead: nothing while fewer than `bound` have
    // been added and not forgotten, otherwise the time at which the one that makes them
    // `bound` ends (in the past, when it has ended). A bound of 0 bounds nothing.
    std::optional<TimePoint> fewerThanFrom(std::size_t bound) const;
    // Drops the characters keyed by `now`, so that the model holds only those ahead; the
    // last RememberedKeyedCharacters of them stay in keyedLast.
    void forget(TimePoint now);

    // The characters not yet forgotten, in the order they were written.
    const std::deque<Character>& characters() const { return characters_; }
    // The bytes of the characters forgotten last, oldest first.
    const std::deque<std::uint8_t>& keyedLast() const { return keyed_; }

private:
    // Keys the character after those before it, at the current speed.
    void schedule(Character& character, std::optional<TimePoint> previousEnds) const;

    std::int64_t wordsPerMinute_;
    std::deque<Character> characters_;  // in the order they were sent; their ends never fall
    std::deque<std::uint8_t> keyed_;
};

}  // namespace pelorin
