#include "text/windows_1252.h"

#include <algorithm>

#include "text/windows_1252_best_fit.h"

namespace pelorin {
namespace {

std::uint8_t byteOf(char16_t unit) {
    const auto mappings = windows1252BestFitMappings();
    const auto found = std::lower_bound(
        mappings.begin(), mappings.end(), unit,
        [](const CodePageMapping& mapping, char16_t key) { return mapping.unit < key; });
    if (found != mappings.end() && found->unit == unit) return found->byte;
    return windows1252DefaultByte();
}

}  // namespace

std::vector<std::uint8_t> encodeWindows1252(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    // One byte per code unit, as Windows converts: a surrogate pair gives two.
    for (const char16_t unit : text) bytes.push_back(byteOf(unit));
    return bytes;
}

}  // namespace pelorin
