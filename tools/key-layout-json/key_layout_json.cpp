/*
 * Builds the JSON in one growing string: keyLayoutJson walks the keys in order and hands each
 * label to appendJsonString, which quotes and escapes it.
 */
#include "tools/key-layout-json/key_layout_json.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pelorin {

namespace {

void appendJsonString(std::string& out, std::u16string_view text) {
    static constexpr std::string_view hexDigits = "0123456789abcdef";
    out += '"';
    for (char16_t unit : text) {
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hexDigits[static_cast<std::size_t>((unit >> shift) & 0xF)];
            }
        }
    }
    out += '"';
}

}  // namespace

std::string keyLayoutJson(std::span<const KeyDef> keys) {
    std::string out = "{\"keys\": [";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const KeyDef& key = keys[i];
        // The separator precedes each key after the first, since JSON allows no comma after the
        // last one; with no keys the array is just empty.
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"id\": " + std::to_string(key.id) + ", \"label\": ";
        appendJsonString(out, key.label);
        out += ", \"x\": " + std::to_string(key.x) + ", \"y\": " + std::to_string(key.y) +
               ", \"width\": " + std::to_string(key.width) +
               ", \"height\": " + std::to_string(key.height) + "}";
    }
    out += "\n]}\n";
    return out;
}

}  // namespace pelorin
