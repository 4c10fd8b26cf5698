#pragma once

#include <cstdint>
#include <string>

namespace pelorin {

// The number in decimal as UTF-16 text: its digits without leading zeros ("0" for zero),
// after a "-" when it is negative.
std::u16string decimalUtf16(std::int64_t number);

}  // namespace pelorin
