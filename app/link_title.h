#pragma once

// The words between the window title's parentheses, from how the keyer's session stands: the
// port's name, and whether the keyer answers or the line has gone.

#include <cstdint>
#include <string>
#include <string_view>

#include "keyer/keyer_pump.h"

namespace pelorin {

// The title's text for a keyer that never answered host open, after the port's name.
inline constexpr std::u16string_view KeyerNotAnsweringText = u", Keyer antwortet nicht";
// The title's text for a port whose line has gone away, after the port's name.
inline constexpr std::u16string_view DisconnectedText = u" getrennt";

enum class SessionState : std::uint8_t {
    NotOpened,     // no port has opened: the probe found none, or a pinned port not yet
    Open,          // a port is open; the pump tells how the keyer answers
    Disconnected,  // the port's line went away, or its open after the probe failed
    Ended,         // host mode is left: nothing more is tried or shown
};

// What the title is made from.
struct LinkStanding {
    SessionState state = SessionState::NotOpened;
    std::u16string_view portName;  // the port's PortName; not read while NotOpened
    KeyerLinkState keyer = KeyerLinkState::NoConnection;  // Open: whether the keyer answers
};

// PortNotFound while no port has opened; the port's name otherwise, with the keyer that does
// not answer or the line that has gone.
std::u16string titlePortText(const LinkStanding& standing);

}  // namespace pelorin
