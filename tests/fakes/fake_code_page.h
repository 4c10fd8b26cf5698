#pragma once

// A fake of the code page seam (text/code_page.h): U+0000 to U+00FF give their own byte and
// anything else "?", unless a test gives a conversion of its own (one that fails returns
// nothing).
//
//   pelorin::testing::FakeCodePage codePage;
//   codePage.convert = [](std::u16string_view) { return std::vector<std::uint8_t>{}; };

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "text/code_page.h"

namespace pelorin::testing {

class FakeCodePage final : public CodePage {
public:
    std::function<std::vector<std::uint8_t>(std::u16string_view)> convert;

    std::vector<std::uint8_t> encode(std::u16string_view text) override {
        if (convert) return convert(text);
        std::vector<std::uint8_t> bytes;
        for (const char16_t c : text) {
            bytes.push_back(c <= 0xFF ? static_cast<std::uint8_t>(c) : std::uint8_t{'?'});
        }
        return bytes;
    }
};

}  // namespace pelorin::testing
