#include "text/decimal.h"

namespace pelorin {

std::u16string decimalUtf16(std::int64_t number) {
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};  // ASCII digits and "-" keep their codes
}

}  // namespace pelorin
