#pragma once

// What the full-screen panel's strip shows of the session: its lamp and words from how the
// link stands (the words are the title's, titlePortText), and the text being sent from the
// pump: the bytes it holds and those it has written that the keyer has not keyed yet, as its
// model of the keyer's keying (keying_model.h) has it, the character being keyed marked and
// the last few keyed before it kept. RX, a break-in and the end of host mode empty that
// model, and so the line. The line changes only when a character begins or ends, and the
// loop wakes for nothing else: nothing runs for the strip while nothing is sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/session_state.h"
#include "clock/clock.h"
#include "keyer/keyer_pump.h"
#include "ui/status_strip.h"

namespace pelorin {

// How many keyed characters the line keeps before the one being keyed.
inline constexpr std::size_t KeyedCharactersShown = 5;
// How many characters after it the line holds at most: more than a strip across the widest
// screen shows.
inline constexpr std::size_t AheadCharactersShown = 160;

// The lamp for the session's state and, with a port open, the keyer's.
StripLamp stripLamp(SessionState session, KeyerLinkState keyer);

// What the line shows of a text byte as the keyer takes it: a character with a Morse code, a
// prosign as its key's label in capitals ("SK"), a space as a space; nothing for a byte that
// the keyer skips.
std::u16string sendingCharacter(std::uint8_t byte);

// The text being sent at `now`; empty while nothing is, or the pump writes nothing.
SendingLine sendingLine(const KeyerPump& pump, TimePoint now);

class StripCues {
public:
    // After each run of the session: the link's state, its words, the pump, and how far the
    // close mark is held.
    void update(SessionState session, std::u16string words, const KeyerPump& pump,
                int closeMarkFill, TimePoint now);
    // The strip where it differs from the one last given (the first time, always).
    std::optional<StatusStrip> changed();
    // When the line changes next without an event: the next beginning or end of a character's
    // keying; nothing while none is ahead.
    static std::optional<TimePoint> nextWakeUp(const KeyerPump& pump, TimePoint now);

private:
    StatusStrip strip_;
    std::optional<StatusStrip> shown_;
};

}  // namespace pelorin
