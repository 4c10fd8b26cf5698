/*
 * Builds a window class name from a number and scales 32-bit integers by a fraction, multiplying
 * in 64 bits so that the product cannot overflow.
 */
#include "ui/win32_window_helpers.h"

#include <cstdlib>
#include <limits>

#include "text/decimal.h"

namespace pelorin {

std::u16string windowClassName(unsigned windowNumber) {
    return u"WindowClass_" + decimalUtf16(windowNumber);
}

std::int32_t mulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) return -1;
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    // Round half away from zero: move the product away from zero before truncating.
    const bool negative = (product < 0) != (denominator < 0);
    // 5 * 1 / 2 has product 5 and half 1, so (5 + 1) / 2 gives 3; -5 gives -3.
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<std::int32_t>::max() ||
        result < std::numeric_limits<std::int32_t>::min()) {
        return -1;
    }
    return static_cast<std::int32_t>(result);
}

}  // namespace pelorin
