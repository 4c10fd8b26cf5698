/*
 * Builds the strip's contents from the session's state and the pump, and hands them out only when
 * they differ from those last handed out. update() fills strip_ and changed() compares it with the
 * copy in shown_, so update() has to run first. sendingLine() sorts characters by their times
 * against `now`, and nextWakeUp() finds when that sorting next changes.
 */
#include "app/strip_cues.h"

#include <algorithm>

#include "keyer/morse_code.h"

namespace pelorin {
namespace {

bool writesText(KeyerLinkState keyer) {
    return keyer == KeyerLinkState::AwaitingAnswer || keyer == KeyerLinkState::Talking ||
           keyer == KeyerLinkState::NotAnswering;
}

void addShown(std::vector<std::u16string>& characters, std::uint8_t byte) {
    // A skipped byte adds no entry, and a prosign such as "SK" is one entry, so the limits count
    // characters, not letters.
    if (std::u16string shown = sendingCharacter(byte); !shown.empty()) {
        characters.push_back(std::move(shown));
    }
}

}  // namespace

StripLamp stripLamp(SessionState session, KeyerLinkState keyer) {
    if (session != SessionState::Open) return StripLamp::NoPort;
    switch (keyer) {
    case KeyerLinkState::Talking: return StripLamp::Talking;
    case KeyerLinkState::AwaitingAnswer:
    case KeyerLinkState::NotAnswering: return StripLamp::Waiting;
    default: return StripLamp::NoPort;
    }
}

std::u16string sendingCharacter(std::uint8_t byte) {
    switch (byte) {
    case '>': return u"SK";
    case '=': return u"BT";
    case '[': return u"AS";
    case '(': return u"KN";
    case ' ': return u" ";
    default: break;
    }
    if (!morseCode(byte)) return {};
    return std::u16string(1, static_cast<char16_t>(byte));  // every sign's byte is ASCII
}

SendingLine sendingLine(const KeyerPump& pump, TimePoint now) {
    SendingLine line;
    if (!writesText(pump.state())) return line;
    const KeyingModel& keying = pump.keying();
    for (const std::uint8_t byte : keying.keyedLast()) addShown(line.keyed, byte);
    for (const KeyingModel::Character& character : keying.characters()) {
        // At time 10, characters keyed over 4–8, 9–12 and 12–15 go to keyed, current and ahead. In
        // a gap between characters, current stays empty.
        if (character.ends <= now) {
            addShown(line.keyed, character.byte);
        } else if (line.current.empty() && line.ahead.empty() && character.begins <= now) {
            line.current = sendingCharacter(character.byte);
        } else if (line.ahead.size() < AheadCharactersShown) {
            addShown(line.ahead, character.byte);
        }
    }
    // Text still in the pump follows what the keying model holds, and both share the one limit on
    // ahead.
    for (const std::uint8_t byte : pump.textWaiting()) {
        if (line.ahead.size() >= AheadCharactersShown) break;
        addShown(line.ahead, byte);
    }
    // With nothing left to key the line is empty, the keyed part too.
    if (line.current.empty() && line.ahead.empty()) return {};
    // With 8 keyed, the first 3 are erased. The check keeps end() minus 5 from pointing before
    // begin().
    if (line.keyed.size() > KeyedCharactersShown) {
        line.keyed.erase(line.keyed.begin(),
                         line.keyed.end() - static_cast<std::ptrdiff_t>(KeyedCharactersShown));
    }
    return line;
}

void StripCues::update(SessionState session, std::u16string words, const KeyerPump& pump,
                       int closeMarkFill, TimePoint now) {
    strip_.lamp = stripLamp(session, pump.state());
    strip_.words = std::move(words);
    strip_.sending = session == SessionState::Open ? sendingLine(pump, now) : SendingLine{};
    strip_.closeMarkFill = closeMarkFill;
}

std::optional<StatusStrip> StripCues::changed() {
    if (shown_ == strip_) return std::nullopt;
    shown_ = strip_;
    return strip_;
}

std::optional<TimePoint> StripCues::nextWakeUp(const KeyerPump& pump, TimePoint now) {
    if (!writesText(pump.state())) return std::nullopt;
    std::optional<TimePoint> next;
    const auto consider = [&next, now](TimePoint time) {
        // A time equal to `now` is left out because sendingLine() already counts it as reached;
        // waking for it would change nothing.
        if (time > now && (!next || time < *next)) next = time;
    };
    for (const KeyingModel::Character& character : pump.keying().characters()) {
        consider(character.begins);
        consider(character.ends);
    }
    return next;
}

}  // namespace pelorin
