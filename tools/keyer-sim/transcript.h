#pragma once

#include <optional>
#include <string>

#include "tools/keyer-sim/events.h"

namespace pelorin::keyersim {

// The transcript: one line per command and per keyed character, each beginning with the
// time since the start in seconds and milliseconds, right-aligned in 9 columns and followed
// by two spaces, so that the text always starts in column 12:
//
//       0.000  host open (answered version 23)
//       0.001  speed 12 wpm
//       0.512  keying Q   --.-
//       1.812  keying SK  ...-.-  (">")
//       2.400  keying space
//       3.006  clear buffer: 3 characters dropped
//
// The wording of each line is stable; scripts may match on it.
std::string formatTime(Micros time);

// The line for an event, or nothing for the events that the transcript does not show
// (the received bytes unless `raw`, key down and up, active, idle, replies).
std::optional<std::string> transcriptLine(const TimedEvent& timed, bool raw);

// A line that the program itself adds (start, end), in the same shape.
std::string transcriptLine(Micros time, const std::string& text);

}  // namespace pelorin::keyersim
