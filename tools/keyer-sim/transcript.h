#pragma once

#include <optional>
#include <string>

#include "tools/keyer-sim/events.h"

namespace pelorin::keyersim {

// The transcript: one line per command, per keyed character and per byte sent back, each
// beginning with the time since the start in seconds and milliseconds, right-aligned in 9
// columns and followed by two spaces, so that the text always starts in column 12:
//
//       0.000  host open
//       0.000  sent 17 (version 23)
//       0.001  speed 12 wpm
//       0.512  keying Q   --.-
//       0.512  sent C4 (busy)
//       1.812  keying SK  ...-.-  (">")
//       2.400  keying space
//       2.950  sent C5 (busy, stop sending)
//       3.006  clear buffer: 3 characters dropped
//       3.006  sent C4 (busy)
//       3.500  sent C0 (idle)
//
// The wording of each line is stable; scripts may match on it. Among them:
//   sent XX (MEANING)      each byte sent back, in hex: "version 23" (the answer to host
//                          open), "echo" (to an echo test), or a status byte's bits in words,
//                          "busy", "stop sending", "break-in", or "idle" for none
//   keying X   CODE        a character starts to be keyed (a prosign: its letters, then the
//                          byte in quotes); "keying space" for a word gap
//   ignored XX "c": lower case     a lower-case letter, neither keyed nor buffered
//   ignored XX: not in host mode   a byte before host open (or after host close)
//   buffer full: N characters dropped            a run of text that found the buffer full
//   clear buffer: N characters dropped
//   paddle touched: break-in, N characters dropped      then, after a hold, "paddle let go"
//   reboot (the line was opened): power-up state, out of host mode, N characters dropped
//   booted: N bytes lost while booting
//   end: keyed "TEXT" (N characters)[, ...]     the last line: what was keyed, and as far as
//                          any, ", N without a Morse code skipped", ", N dropped", ", N dropped
//                          by a full buffer", ", N not keyed yet", ", N lower-case letters
//                          ignored", ", N bytes lost while booting", in this order
std::string formatTime(Micros time);

// The line for an event, or nothing for the events that the transcript does not show
// (the received bytes unless `raw`, key down and up, active, idle).
std::optional<std::string> transcriptLine(const TimedEvent& timed, bool raw);

// A line that the program itself adds (start, end), in the same shape.
std::string transcriptLine(Micros time, const std::string& text);

}  // namespace pelorin::keyersim
