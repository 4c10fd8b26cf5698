/*
 * Compares decimalUtf16 with literal UTF-16 digits for zero, small numbers, a value beyond 32-bit
 * signed range and both ends of int64_t, whose minimum has no positive counterpart and so can't
 * simply be negated before its digits are taken.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace pelorin {
namespace {

TEST(DecimalUtf16, GivesTheDigitsWithoutLeadingZerosAndASignWhenNegative) {
    const struct {
        std::int64_t number;
        std::u16string expected;
    } cases[] = {
        {0, u"0"},
        {7, u"7"},
        {10, u"10"},
        {407, u"407"},
        {4294967295, u"4294967295"},
        {-12, u"-12"},
        {std::numeric_limits<std::int64_t>::max(), u"9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_TRUE(decimalUtf16(c.number) == c.expected) << c.number;
}

}  // namespace
}  // namespace pelorin
