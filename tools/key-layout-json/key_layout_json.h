#pragma once

#include <span>
#include <string>

#include "ui/key_layout.h"

namespace pelorin {

// The keys as one JSON object, {"keys": [{"id", "label", "x", "y", "width", "height"}, ...]},
// in the order given. Labels are UTF-16: every unit outside printable ASCII is written as
// \uXXXX, which is JSON's own escape for a UTF-16 unit, so surrogate pairs pass unchanged.
std::string keyLayoutJson(std::span<const KeyDef> keys);

}  // namespace pelorin
