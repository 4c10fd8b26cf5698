// The keyer's keying as the program models it: the time of each character at each speed, and
// scripts of characters carried by the line, speed changes and cleared buffers against the
// characters still ahead of the keying and the time from which fewer than a bound are.

#include "keyer/keying_model.h"

#include "keyer/morse_code.h"
#include "tests/fakes/fake_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using std::chrono::microseconds;
using testing::at;

constexpr microseconds ms(std::int64_t count) { return microseconds(count * 1000); }

// The time of the text's characters one after another, each with the gap after it.
microseconds keyingTimeOf(std::string_view text, std::int64_t wordsPerMinute) {
    microseconds total{0};
    for (const char character : text) {
        total += keyingTime(static_cast<std::uint8_t>(character), wordsPerMinute);
    }
    return total;
}

struct TimeCase {
    const char* name;
    std::string_view text;
    std::int64_t wordsPerMinute;
    microseconds time;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name; }

class KeyingTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(KeyingTimes, AreTheSignsElementsAndGapsAtTheSpeed) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(keyingTimeOf(c.text, c.wordsPerMinute), c.time);
}

// A dot is 100 ms at 12 wpm, 60 ms at 20, 40 ms at 30.
const TimeCase TimeCases[] = {
    // E: a dot and the three after the sign.
    {"ADotAndTheGapAfterTheSignAt12", "E", 12, ms(400)},
    // T: a dash of three and three.
    {"ADashIsThreeDotsAt30", "T", 30, ms(240)},
    // C -.-.: 3+1+1+1+3+1+1 and three: 14 dots; Q --.-: 3+1+3+1+1+1+3 and three: 16.
    {"OneDotBetweenTheElementsThreeBetweenCharacters", "CQ", 30, ms(1200)},
    // E, then the space's four make the seven of a word gap, then E: 4 + 4 + 4.
    {"ASpaceMakesTheGapBetweenWordsSeven", "E E", 20, ms(720)},
    {"ASpaceAloneIsFourDots", " ", 12, ms(400)},
    // SK ...-.-: six elements, 1+1+1+3+1+3 and five gaps, and three: 18 dots.
    {"AProsignCharacterIsItsSignNotItsTwoLetters", ">", 20, ms(1080)},
    // BT -...-: 3+1+1+1+3, four gaps, three: 16; AS .-...: 1+3+1+1+1, 4, 3: 14;
    // KN -.--.: 3+1+3+3+1, 4, 3: 18.
    {"TheOtherProsignCharacters", "=[(", 30, ms(1920)},
    // 0 -----: 15 + 4 + 3 = 22 dots; / -..-.: 3+1+1+3+1, 4, 3: 16.
    {"ADigitAndASlash", "0/", 12, ms(3800)},
    {"ALowerCaseLetterIsIgnoredAndTakesNone", "e", 12, ms(0)},
    {"AByteWithoutACodeIsSkippedAndTakesNone", "#!*\t", 30, ms(0)},
    {"AWindows1252LetterWithoutACodeTakesNone", "\xC4\xDC", 30, ms(0)},
    // At 14 wpm a dot is 85714.28 us: the four dots of E are 342857 us, rounded down.
    {"AtASpeedWithoutWholeMicrosecondsTheTimeIsRoundedDown", "E", 14, microseconds(342'857)},
};

INSTANTIATE_TEST_SUITE_P(Characters, KeyingTimes, ::testing::ValuesIn(TimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MorseCode, HasASignForEveryByteTheKeysSendAndNoneForASpaceOrLowerCase) {
    for (const char character : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/?>=[(")) {
        EXPECT_TRUE(morseCode(static_cast<std::uint8_t>(character))) << character;
    }
    for (const char character : std::string_view(" aqz\x7F")) {
        EXPECT_FALSE(morseCode(static_cast<std::uint8_t>(character))) << int{character};
    }
}

// Something that happens to the model at a time, and what it says then.
struct Step {
    microseconds time;
    std::function<void(KeyingModel&, TimePoint)> act;  // nothing: only look
    std::size_t ahead;                                 // aheadAt(time), after the act
    std::optional<microseconds> fewerThanBound;        // fewerThanFrom(Bound)
};

constexpr std::size_t Bound = 3;

std::function<void(KeyingModel&, TimePoint)> carried(std::string_view text) {
    return [text](KeyingModel& model, TimePoint now) {
        for (const char character : text) model.add(static_cast<std::uint8_t>(character), now);
    };
}
std::function<void(KeyingModel&, TimePoint)> speed(std::int64_t wordsPerMinute) {
    return [wordsPerMinute](KeyingModel& model, TimePoint now) {
        model.setSpeed(wordsPerMinute, now);
    };
}
const std::function<void(KeyingModel&, TimePoint)> cleared = [](KeyingModel& model, TimePoint) {
    model.clear();
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// The characters that the keyer has not finished keying by `now`, held or being keyed: the
// most, counted back from the last one sent, whose keying ends after `now` (their ends never
// fall from one to the next).
std::size_t aheadAt(const KeyingModel& model, TimePoint now) {
    std::size_t ahead = 0;
    for (std::optional<TimePoint> ends; (ends = model.fewerThanFrom(ahead + 1)) && *ends > now;) {
        ++ahead;
    }
    return ahead;
}

class KeyingScripts : public ::testing::TestWithParam<Script> {};

TEST_P(KeyingScripts, SayWhatIsAheadOfTheKeying) {
    KeyingModel model(12);
    for (const Step& step : GetParam().steps) {
        if (step.act) step.act(model, at(step.time));
        EXPECT_EQ(aheadAt(model, at(step.time)), step.ahead) << step.time.count() << " us";
        const std::optional<TimePoint> from = model.fewerThanFrom(Bound);
        EXPECT_EQ(from ? std::optional<microseconds>(
                             std::chrono::duration_cast<microseconds>(*from - TimePoint{}))
                       : std::nullopt,
                  step.fewerThanBound)
            << step.time.count() << " us";
    }
}

// At 12 wpm: E 400 ms, T 600 ms, a space 400 ms.
const Script Scripts[] = {
    {"EachCharacterWaitsForTheOnesBeforeIt",
     {{ms(0), carried("E"), 1, std::nullopt},
      {ms(10), carried("T"), 2, std::nullopt},
      // Ends at 400, 1000 and 1400: fewer than three from the first's end.
      {ms(20), carried("E"), 3, ms(400)},
      {ms(399), nullptr, 3, ms(400)},
      {ms(400), nullptr, 2, ms(400)},
      {ms(1'000), nullptr, 1, ms(400)},
      {ms(1'400), nullptr, 0, ms(400)}}},

    {"ACharacterCarriedAfterTheKeyerWentIdleBeginsWhenItArrives",
     {{ms(0), carried("E"), 1, std::nullopt},
      // The keyer was idle from 400: T from 2000 to 2600, E to 3000. The E keyed before
      // makes three, but it has ended.
      {ms(2'000), carried("TE"), 2, ms(400)},
      {ms(2'000), carried(" "), 3, ms(2'600)},
      {ms(2'700), nullptr, 2, ms(2'600)},
      {ms(3'400), nullptr, 0, ms(2'600)}}},

    {"TheBoundReachedAndFreedAsTheKeyingGoesOn",
     {{ms(0), carried("EEE"), 3, ms(400)},
      {ms(400), nullptr, 2, ms(400)},
      // A fourth: fewer than three once the second has ended.
      {ms(400), carried("E"), 3, ms(800)},
      {ms(800), nullptr, 2, ms(800)},
      {ms(1'600), nullptr, 0, ms(800)}}},

    {"CharactersWithoutACodeAreAheadUntilTheOnesBeforeThemAreKeyed",
     {{ms(0), carried("E#e"), 3, ms(400)},
      {ms(399), nullptr, 3, ms(400)},
      {ms(400), nullptr, 0, ms(400)}}},

    {"AFasterSpeedTakesTheCharactersNotBegunAndNotTheOneBeingKeyed",
     {{ms(0), carried("TTT"), 3, ms(600)},
      // At 30 wpm a T is 240 ms: the first keeps its end at 600, then 840 and 1080.
      {ms(100), speed(30), 3, ms(600)},
      {ms(600), nullptr, 2, ms(600)},
      {ms(840), nullptr, 1, ms(600)},
      {ms(1'079), nullptr, 1, ms(600)},
      {ms(1'080), nullptr, 0, ms(600)},
      // Later characters at 30 wpm too.
      {ms(2'000), carried("T"), 1, ms(840)},
      {ms(2'240), nullptr, 0, ms(840)}}},

    {"ASlowerSpeedFromTheMomentTheLineCarriedIt",
     {{ms(0), carried("EE"), 2, std::nullopt},
      // The second E begins at 400, before the command arrives: it keeps 12 wpm.
      {ms(500), speed(8), 1, std::nullopt},
      // At 8 wpm a dot is 150 ms: E 600 ms, from 800.
      {ms(500), carried("E"), 2, ms(400)},
      {ms(1'399), nullptr, 1, ms(400)},
      {ms(1'400), nullptr, 0, ms(400)}}},

    {"AClearedBufferLeavesNothingAheadAndTheNextCharacterBeginsAtOnce",
     {{ms(0), carried("TTTT"), 4, ms(1'200)},
      {ms(700), cleared, 0, std::nullopt},
      {ms(710), carried("E"), 1, std::nullopt},
      {ms(1'109), nullptr, 1, std::nullopt},
      {ms(1'110), nullptr, 0, std::nullopt}}},

    {"ForgettingDropsOnlyWhatHasBeenKeyed",
     {{ms(0), carried("EEEE"), 4, ms(800)},
      {ms(800), [](KeyingModel& model, TimePoint now) { model.forget(now); }, 2, std::nullopt},
      {ms(800), carried("E"), 3, ms(1'200)}}},
};

INSTANTIATE_TEST_SUITE_P(Keyer, KeyingScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorin
