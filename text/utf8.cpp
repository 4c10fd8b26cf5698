/*
 * Converts between UTF-8 and UTF-16 in both directions, accepting ill-formed input instead of
 * failing. Each direction has one loop, and an IllFormed mode picks between the two public
 * variants: replace bad input with U+FFFD, or carry bad bytes through as lone low surrogates. The
 * decoder checks each sequence against its lead byte's ranges, so what it decodes from well-formed
 * bytes never contains an unpaired surrogate. That leaves the lone units free to mark kept bytes.
 */
#include "text/utf8.h"

#include <cstddef>
#include <cstdint>

#include "text/surrogates.h"

namespace pelorin {
namespace {

constexpr char16_t ReplacementCharacter = u'\uFFFD';

struct LeadByte {
    std::size_t following;    // continuation bytes the sequence needs; 0 = never a lead byte
    std::uint8_t secondLow;   // the range of the first continuation byte, which excludes the
    std::uint8_t secondHigh;  // overlong forms, the surrogates and values above U+10FFFF
};

// ED must be tested before the E1-EF range that contains it, or encoded surrogates would pass.
// Stray continuation bytes, C0, C1 and F5-FF fall through to 0.
constexpr LeadByte classify(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// U+1F600 has offset F600, which splits into D83D DE00.
void appendCodePoint(std::u16string& out, std::uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        const std::uint32_t offset = codePoint - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
}

// The thresholds pick the shortest form. Surrogates are not checked here; encode must replace them
// first.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
    auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

// What an ill-formed piece of the bytes becomes.
enum class IllFormed { Replaced, Kept };

// A kept byte is always 80 or above, so it lands in DC80-DCFF: E4 becomes DCE4.
constexpr char16_t FirstKeptByte = 0xDC00;

std::u16string decode(std::string_view bytes, IllFormed illFormed) {
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit.
    out.reserve(bytes.size());
    const auto putIllFormed = [&out, bytes, illFormed](std::size_t from, std::size_t to) {
        if (illFormed == IllFormed::Replaced) {
            out.push_back(ReplacementCharacter);
            return;
        }
        for (std::size_t k = from; k < to; ++k) {
            out.push_back(
                static_cast<char16_t>(FirstKeptByte + static_cast<std::uint8_t>(bytes[k])));
        }
    };
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        ++i;
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            continue;
        }
        const LeadByte kind = classify(lead);
        if (kind.following == 0) {
            putIllFormed(i - 1, i);
            continue;
        }
        // The mask leaves the lead's payload bits: 1F, 0F or 07 for one, two or three following
        // bytes. E2 82 AC builds 2, 82, then 20AC.
        std::uint32_t codePoint = lead & (0x3Fu >> kind.following);
        std::size_t taken = 0;
        while (taken < kind.following && i < size) {
            const auto next = static_cast<std::uint8_t>(bytes[i]);
            const std::uint8_t low = taken == 0 ? kind.secondLow : std::uint8_t{0x80};
            const std::uint8_t high = taken == 0 ? kind.secondHigh : std::uint8_t{0xBF};
            // The offending byte stays unconsumed, since it may start a character of its own.
            if (next < low || next > high) break;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
            ++taken;
            ++i;
        }
        if (taken == kind.following) {
            appendCodePoint(out, codePoint);
        } else {
            // For F0 9F 41, taken is 1 and i is 2, so bytes 0 and 1 form one piece and the "A"
            // survives.
            putIllFormed(i - 1 - taken, i);  // the maximal subpart; bytes[i] is read afresh
        }
    }
    return out;
}

std::string encode(std::u16string_view text, IllFormed illFormed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Pairs come first, because a real pair's low half can lie in DC80-DCFF: D83D DC80 is
        // U+1F480, not a kept byte.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const std::uint32_t codePoint = 0x10000 +
                                            ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                            (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            appendUtf8(out, codePoint);
            ++i;
        } else if (illFormed == IllFormed::Kept && unit >= FirstKeptByte + 0x80 &&
                   unit <= FirstKeptByte + 0xFF) {
            out.push_back(static_cast<char>(unit - FirstKeptByte));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // In Kept mode this still replaces lone surrogates outside DC80-DCFF.
            appendUtf8(out, ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace

std::u16string decodeUtf8(std::string_view bytes) { return decode(bytes, IllFormed::Replaced); }
std::string encodeUtf8(std::u16string_view text) { return encode(text, IllFormed::Replaced); }

std::u16string decodeUtf8KeepingBytes(std::string_view bytes) {
    return decode(bytes, IllFormed::Kept);
}
// Restores exactly the bytes given to decodeUtf8KeepingBytes, if its text is passed unchanged.
std::string encodeUtf8KeepingBytes(std::u16string_view text) {
    return encode(text, IllFormed::Kept);
}

}  // namespace pelorin
