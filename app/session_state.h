#pragma once

// How the keyer's session stands (keyer_session.h): whether a port is open, has gone, or was
// never found, and whether host mode is over. The title and the keys' cues are made from it.

#include <cstdint>

namespace pelorin {

enum class SessionState : std::uint8_t {
    NotOpened,     // no port has opened: the probe found none, or a pinned port not yet
    Open,          // a port is open; the pump tells how the keyer answers
    Disconnected,  // the port's line went away, or its open after the probe failed
    Ended,         // host mode is left: nothing more is tried or shown
};

}  // namespace pelorin
