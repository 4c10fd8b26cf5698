#pragma once

#include <cstdint>

#include "ui/key_layout.h"

namespace pelorin {

// How a key is drawn beside its label. A look never changes what a touch does.
enum class KeyLook : std::uint8_t {
    Normal,    // as the platform draws a push button
    Inactive,  // the label greyed: no port is open, so a touch sends nothing
    Lit,       // lit: what the key sent has not all been keyed yet
    // A memory key that calls, in the pause before its text goes again: in colours of its
    // own, its label the seconds left.
    CallingPause,
};

// One key's new look.
struct ShownKeyLook {
    KeyId key = 0;
    KeyLook look = KeyLook::Normal;

    friend bool operator==(const ShownKeyLook&, const ShownKeyLook&) = default;
};

}  // namespace pelorin
