#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin::keyersim {

// The number that `text` writes in decimal, from `lowest` to `highest`: digits only, without a
// sign or a leading zero ("0" itself is zero), as the program reads its port numbers.
inline std::optional<std::uint64_t> decimalNumber(std::string_view text, std::uint64_t lowest,
                                                  std::uint64_t highest) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (number < lowest || number > highest) return std::nullopt;
    return number;
}

}  // namespace pelorin::keyersim
