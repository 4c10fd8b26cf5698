#pragma once

// Why no port opened, in lines for standard error (the Linux build's; the title has a few
// words at most): the reason of a pinned port that did not open, or the devices that the
// probe passed over and why, at most one line each; and what could not be checked of the
// port taken.

#include <string>

#include "keyer/keyer_link.h"

namespace pelorin {

// The lines, each "pelorin-touch: " and a line end; empty when there is nothing to tell. A
// device is named by its path as the platform gave it, a control character in it as "?".
std::string portReport(const ConnectResult& result);

// The line for a port that did not open again, as portReport words a pinned port's.
std::string reopenReport(const PortNote& note);

}  // namespace pelorin
