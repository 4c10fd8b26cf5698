#pragma once

// What the strip across the top of the full-screen panel shows: a lamp and the link's state in
// words, the text being sent with the character being keyed marked, and how far the close
// mark has been held. Portable: the event loop says what to show, the window only draws it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/key_colours.h"

namespace pelorin {

// The lamp's colour, one for each kind of link.
enum class StripLamp : std::uint8_t {
    Talking,  // the keyer answers
    Waiting,  // a port is open but no answer has come yet, or none ever came
    NoPort,   // no port is open
};

// The text being sent, one entry a character (a prosign is its two letters).
struct SendingLine {
    std::vector<std::u16string> keyed;  // the last few keyed, drawn fainter
    std::u16string current;             // the character being keyed; empty while none is
    std::vector<std::u16string> ahead;  // the characters after it, held or in the keyer

    bool empty() const { return keyed.empty() && current.empty() && ahead.empty(); }
    friend bool operator==(const SendingLine&, const SendingLine&) = default;
};

// The close mark fills in this many steps while it is held.
inline constexpr int CloseMarkFillSteps = 10;

struct StatusStrip {
    StripLamp lamp = StripLamp::NoPort;
    std::u16string words;  // as between the title's parentheses
    // The key that calls, with the seconds left of its pause ("M1 · 2,5 s"); empty while none
    // calls.
    std::u16string calling;
    SendingLine sending;
    int closeMarkFill = 0;  // 0 (not held) to CloseMarkFillSteps

    friend bool operator==(const StatusStrip&, const StatusStrip&) = default;
};

// The strip's colours, the same on every build: light on a dark ground, which reads from a
// metre whatever the keys look like, and a lamp of a colour for each kind of link.
inline constexpr ScreenColour StripGround{0x20, 0x20, 0x20};
inline constexpr ScreenColour StripText{0xFF, 0xFF, 0xFF};
inline constexpr ScreenColour StripKeyedText{0x9A, 0x9A, 0x9A};  // fainter: already keyed
inline constexpr ScreenColour StripMarkFace{0xFF, 0xD5, 0x4F};   // behind the character keyed
inline constexpr ScreenColour StripMarkText{0x00, 0x00, 0x00};
inline constexpr ScreenColour StripCloseFill{0xC6, 0x28, 0x28};  // the close mark held
constexpr ScreenColour lampColour(StripLamp lamp) {
    switch (lamp) {
    case StripLamp::Talking: return {0x2E, 0xB8, 0x4F};
    case StripLamp::Waiting: return {0xF0, 0xB0, 0x00};
    case StripLamp::NoPort: break;
    }
    return {0xE5, 0x39, 0x35};
}

// The line as it fits a width, as measure tells the width of a text: the characters ahead
// cut from the end first, then the keyed ones from the start, so that the character being
// keyed stays in view; it is kept even where it alone is too wide.
SendingLine fittedSendingLine(const SendingLine& line, int width,
                              const std::function<int(std::u16string_view)>& measure);

// The characters as one text.
std::u16string joined(const std::vector<std::u16string>& characters);

}  // namespace pelorin
