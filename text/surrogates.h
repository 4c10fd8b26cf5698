#pragma once

// The two halves of a UTF-16 surrogate pair: a high (lead) unit followed by a low (trail) one
// stands for one character above U+FFFF.

namespace pelorin {

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace pelorin
