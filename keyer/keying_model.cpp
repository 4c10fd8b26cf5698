/*
 * Predicts when a keyer keys each character, from the time the line carried it, the end of the one
 * before and the speed. A new speed reschedules what has not begun; forget moves finished
 * characters to a short list. fewerThanFrom counts what is still queued, so its answer depends on
 * the last forget.
 */
#include "keyer/keying_model.h"

#include <algorithm>

#include "keyer/morse_code.h"

namespace pelorin {
namespace {

constexpr std::int64_t DotsAfterASign = 3;
constexpr std::int64_t DotsOfASpace = 4;  // after the three that end the sign before it

std::int64_t dotsOf(std::uint8_t byte) {
    if (byte == ' ') return DotsOfASpace;
    const std::optional<std::string_view> code = morseCode(byte);
    if (!code) return 0;
    // The gaps inside the sign number one less than its elements. For 'A' (".-") this starts at 3
    // + 2 - 1 = 4, and the loop adds 1 and 3: 8 dots, or 480 ms at 20 words per minute.
    std::int64_t dots = DotsAfterASign + static_cast<std::int64_t>(code->size()) - 1;
    for (const char element : *code) dots += element == '-' ? 3 : 1;
    return dots;
}

}  // namespace

std::chrono::microseconds keyingTime(std::uint8_t byte, std::int64_t wordsPerMinute) {
    // Multiplying first keeps the rounding to the one final division. The speed must not be 0.
    return std::chrono::microseconds(dotsOf(byte) * 1'200'000 / wordsPerMinute);
}

void KeyingModel::schedule(Character& character, std::optional<TimePoint> previousEnds) const {
    character.begins = previousEnds ? std::max(*previousEnds, character.carried)
                                    : character.carried;
    character.ends = character.begins + keyingTime(character.byte, wordsPerMinute_);
}

void KeyingModel::setSpeed(std::int64_t wordsPerMinute, TimePoint at) {
    wordsPerMinute_ = wordsPerMinute;
    std::optional<TimePoint> previousEnds;
    for (Character& character : characters_) {
        // Once one character is rescheduled, those after it follow from its new end, so the queue
        // stays in order without overlaps.
        if (character.begins >= at) schedule(character, previousEnds);
        previousEnds = character.ends;
    }
}

void KeyingModel::add(std::uint8_t byte, TimePoint carried) {
    Character character{byte, carried, carried, carried};
    schedule(character, characters_.empty() ? std::nullopt
                                            : std::optional<TimePoint>(characters_.back().ends));
    characters_.push_back(character);
}

std::optional<TimePoint> KeyingModel::fewerThanFrom(std::size_t bound) const {
    if (bound == 0 || characters_.size() < bound) return std::nullopt;
    // With three queued and a bound of 2 this is the second one's end, after which only the third
    // is ahead.
    return characters_[characters_.size() - bound].ends;
}

void KeyingModel::forget(TimePoint now) {
    while (!characters_.empty() && characters_.front().ends <= now) {
        keyed_.push_back(characters_.front().byte);
        if (keyed_.size() > RememberedKeyedCharacters) keyed_.pop_front();
        characters_.pop_front();
    }
}

}  // namespace pelorin
