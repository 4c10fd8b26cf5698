/*
 * Checks the conversions between UTF-8 bytes and UTF-16 text in two variants. decodeUtf8 and
 * encodeUtf8 put U+FFFD in place of what is ill-formed and so may lose bytes; the KeepingBytes
 * pair carries ill-formed bytes through the text and gives them back. Tables with answers written
 * out fix single cases, and loops over all scalar values and all two-byte strings check round
 * trips. Both kinds are needed, since a round trip alone would miss an error that the two
 * directions share.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// The name becomes part of the GoogleTest name, so it may hold letters, digits and underscores but
// no spaces.
struct DecodeCase {
    std::string name;
    std::string bytes;
    std::u16string text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The UTF-16 units of a character: itself, or above U+FFFF its surrogate pair.
std::u16string unitsOf(std::uint32_t codePoint) {
    // A surrogate passed in would come back unchanged as a lone unit, so the caller has to skip
    // that range.
    if (codePoint < 0x10000) return std::u16string(1, static_cast<char16_t>(codePoint));
    // The offset has at most 20 bits, ten for each unit. For U+1F600 it is 0xF600: 0xF600 >> 10 =
    // 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
    const std::uint32_t offset = codePoint - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)),
            static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

// The replacement character, short because the table counts its repeats.
const std::u16string R = u"\uFFFD";

class DecodeUtf8 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8, GivesTheText) { EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().text); }

using namespace std::string_literals;

// A cut but so far valid sequence gives one replacement: E2 82 is one. Bytes that could not go on
// a sequence count singly: after E0 the byte 80 would be overlong, so E0 80 AF gives three, and ED
// A0 80, a surrogate, gives three as well. The byte that breaks a sequence is read afresh, which
// keeps the letter after E2 82. Literals are split before a letter from A to F, because \x82A
// would be one escape, and the s suffix keeps an embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeUtf8,
    ::testing::Values(
        DecodeCase{"Empty", "", u""}, DecodeCase{"Ascii", "CQ de N0CALL", u"CQ de N0CALL"},
        DecodeCase{"ControlCharactersAndNul", "\x01\t\x7F\0"s, u"\x01\t\x7F\0"s},
        DecodeCase{"TwoBytes", "\xC3\xA4\xC3\x9F", u"äß"},
        DecodeCase{"ThreeBytes", "\xE2\x82\xAC", u"€"},
        DecodeCase{"FourBytesAsASurrogatePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        DecodeCase{"ByteOrderMark", "\xEF\xBB\xBF", u"\uFEFF"},
        DecodeCase{"Limits",
                   "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
        DecodeCase{"AroundTheSurrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
        DecodeCase{"LoneContinuationBytes", "\x80\xBF", R + R},
        DecodeCase{"LeadBytesThatNeverStartASequence", "\xC0\xC1\xF5\xF8\xFF", R + R + R + R + R},
        DecodeCase{"OverlongTwoBytes", "\xC0\xAF", R + R},
        DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF", R + R + R},
        DecodeCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", R + R + R + R},
        DecodeCase{"EncodedHighSurrogate", "\xED\xA0\x80", R + R + R},
        DecodeCase{"EncodedLowSurrogate", "\xED\xBF\xBF", R + R + R},
        DecodeCase{"AboveU10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        DecodeCase{"CutSequenceIsOneReplacement", "\xE2\x82", R},
        DecodeCase{"CutFourByteSequenceIsOneReplacement", "\xF0\x9F\x98", R},
        DecodeCase{"CutSequenceBeforeALetterKeepsTheLetter",
                   "\xE2\x82"
                   "A",
                   R + u"A"},
        DecodeCase{"LeadBeforeALetterKeepsTheLetter", "B\xE4r", u"B" + R + u"r"},
        DecodeCase{"LeadBeforeALeadKeepsTheSecond", "\xE4\xC3\xA4", R + u"ä"},
        DecodeCase{"TooManyContinuationBytes", "\xC3\xA4\x80", u"ä" + R},
        DecodeCase{"MixedValidAndInvalid",
                   "a\xFF"
                   "b\xC3\xBC\xED\xA0\x80"
                   "c",
                   u"a" + R + u"bü" + R + R + R + u"c"}),
    [](const auto& info) { return info.param.name; });

// The characters at the edges of each sequence length and around the surrogates, with their
// bytes and units written out: each way, the one gives the other.
struct BoundaryCase {
    const char* name;
    std::string bytes;
    std::u16string units;
    // A friend defined inside the class is found through the argument's type alone, which is how
    // GoogleTest looks it up.
    friend void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }
};

class Utf8Boundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(Utf8Boundary, DecodesAndEncodesBothWays) {
    EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().units);
    EXPECT_EQ(encodeUtf8(GetParam().units), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Utf8Boundary,
    ::testing::Values(BoundaryCase{"U0000", "\x00"s, u"\x0000"s},
                      BoundaryCase{"U007F", "\x7F", u"\x007F"},
                      BoundaryCase{"U0080", "\xC2\x80", u"\x0080"},
                      BoundaryCase{"U07FF", "\xDF\xBF", u"\x07FF"},
                      BoundaryCase{"U0800", "\xE0\xA0\x80", u"\x0800"},
                      BoundaryCase{"UD7FF", "\xED\x9F\xBF", u"\xD7FF"},
                      BoundaryCase{"UE000", "\xEE\x80\x80", u"\xE000"},
                      BoundaryCase{"UFFFF", "\xEF\xBF\xBF", u"\xFFFF"},
                      BoundaryCase{"U10000", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
                      BoundaryCase{"U10FFFF", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every character the other way round, with no answer worked out beside the code: its
// encoding decodes to it again, takes as many bytes as its range allows, and sorts as the
// characters do (UTF-8's byte order is the order of the code points).
TEST(Utf8, EveryScalarValueComesBackFromItsBytesInOrder) {
    // The empty string sorts before any other, so the first character, a single NUL byte, passes
    // the order check too.
    std::string previous;
    for (std::uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        // Surrogates are no scalar values; encodeUtf8 turns a lone one into U+FFFD, so it could
        // not come back. The order check goes on across the gap, from ED 9F BF to EE 80 80.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        const std::u16string units = unitsOf(codePoint);
        const std::string bytes = encodeUtf8(units);
        const std::size_t length = codePoint < 0x80      ? 1
                                   : codePoint < 0x800   ? 2
                                   : codePoint < 0x10000 ? 3
                                                         : 4;
        // ASSERT ends the test at the first bad character, where EXPECT could report over a
        // million.
        ASSERT_EQ(bytes.size(), length) << std::hex << codePoint;
        ASSERT_EQ(decodeUtf8(bytes), units) << std::hex << codePoint;
        // std::string compares its chars as unsigned bytes, so 7F sorts before C2 80 even where
        // char is signed.
        ASSERT_LT(previous, bytes) << std::hex << codePoint;
        previous = bytes;
    }
}

TEST(Utf8, EncodesTheDefaultTexts) {
    EXPECT_EQ(encodeUtf8(u"M1"), "M1");
    EXPECT_EQ(encodeUtf8(u""), "");
    // The literal is split before the e because a hexadecimal escape takes in all hex digits that
    // follow it.
    EXPECT_EQ(encodeUtf8(u"Grüße € \U0001F600"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST(Utf8, EncodesALoneSurrogateAsTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(encodeUtf8(u"\xD83D"), replacement);
    EXPECT_EQ(encodeUtf8(u"\xDE00"), replacement);
    // A low surrogate before a high one is no pair, so each is replaced on its own.
    EXPECT_EQ(encodeUtf8(u"a\xDE00\xD83D"
                         "b"),
              "a" + replacement + replacement + "b");
    // The first high surrogate has no low one after it and is replaced; the second must still be
    // free to pair with DE00.
    EXPECT_EQ(encodeUtf8(u"\xD83D\xD83D\xDE00"), replacement + "\xF0\x9F\x98\x80");
}

// The texts are compared, not the bytes, since FF comes back as EF BF BD. Had decoding left a lone
// surrogate in the text, encoding would replace it and the second decoding would differ.
TEST(Utf8, EveryTwoByteStringDecodesToWellFormedUtf16ThatEncodesBack) {
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            // The braces make a string of these two chars, NUL included.
            const std::string bytes = {static_cast<char>(first), static_cast<char>(second)};
            const std::u16string text = decodeUtf8(bytes);
            ASSERT_EQ(decodeUtf8(encodeUtf8(text)), text) << first << " " << second;
        }
    }
}

// A path's bytes kept: each ill-formed byte as U+DC00 + byte, and back to the same bytes.
struct KeptBytesCase {
    std::string name;
    std::string bytes;
    std::u16string text;
};

void PrintTo(const KeptBytesCase& c, std::ostream* os) { *os << c.name; }

class Utf8KeepingBytes : public ::testing::TestWithParam<KeptBytesCase> {};

// The units U+DC80 to U+DCFF can stand for bytes because well-formed UTF-8 never decodes to a lone
// surrogate. Encoding therefore knows a kept byte from a real character.
TEST_P(Utf8KeepingBytes, DecodesEachIllFormedByteAloneAndEncodesTheSameBytesBack) {
    const KeptBytesCase& c = GetParam();
    EXPECT_EQ(decodeUtf8KeepingBytes(c.bytes), c.text);
    EXPECT_EQ(encodeUtf8KeepingBytes(c.text), c.bytes);
}

// Unlike decodeUtf8, which gives one replacement for the cut sequence E2 82, this gives two units,
// DCE2 and DC82. One unit for both could not be turned back into two bytes.
INSTANTIATE_TEST_SUITE_P(
    Paths, Utf8KeepingBytes,
    ::testing::Values(KeptBytesCase{"WellFormed", "/dev/serial/by-id/Gr\xC3\xBC\xE2\x82\xAC",
                                    u"/dev/serial/by-id/Gr\u00FC\u20AC"},
                      KeptBytesCase{"ALatin1Byte", "/tmp/bad\xFFname", u"/tmp/bad\xDCFFname"},
                      KeptBytesCase{"ATruncatedSequence", "a\xE2\x82z", u"a\xDCE2\xDC82z"},
                      KeptBytesCase{"AnOverlongForm", "\xC0\xAF", u"\xDCC0\xDCAF"},
                      KeptBytesCase{"AnEncodedSurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                      KeptBytesCase{"AContinuationByteAlone", "\x80\xC3\xA4", u"\xDC80\u00E4"}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8KeepingBytes, EveryTwoByteStringComesBackAsItWas) {
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::string bytes = {static_cast<char>(first), static_cast<char>(second)};
            const std::u16string text = decodeUtf8KeepingBytes(bytes);
            // Here the bytes themselves must return, a stronger demand than the equal texts asked
            // of the replacing pair.
            ASSERT_EQ(encodeUtf8KeepingBytes(text), bytes) << first << " " << second;
        }
    }
    // Shown (in a title, say), a kept byte is a replacement character.
    EXPECT_EQ(encodeUtf8(decodeUtf8KeepingBytes("bad\xFFname")), "bad\xEF\xBF\xBDname");
}

}  // namespace
}  // namespace pelorin
