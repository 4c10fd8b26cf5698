#pragma once

// How the link to the keyer stands, as the pump (keyer_pump.h) keeps it: a header of its own,
// so that what shows the link's state does not take in the pump.

#include <cstdint>

namespace pelorin {

enum class KeyerLinkState : std::uint8_t {
    NoConnection,    // no port is open, or host mode has been left: nothing is written
    AwaitingAnswer,  // host open is out, and everything else waits for its answer
    Talking,         // the keyer has answered
    NotAnswering,    // no answer came in time: everything goes out without waiting for one
    LineGone,        // a read or write said that the device is gone: nothing more is tried
};

}  // namespace pelorin
