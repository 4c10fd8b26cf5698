#pragma once

// The table of settings-file bytes and the four texts they give. Shared by the native tests through
// the fake seam (tests/unit) and by the tests of the real Win32 seam under Wine (tests/win32).

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/memory_texts.h"

namespace pelorin::testing {

struct MemoryTextsCase {
    std::string name;                 // the test's name: letters and digits only
    // An empty string is not the same case as nullopt: both give the defaults, but only the
    // missing file may be created.
    std::optional<std::string> file;  // the file's bytes; nullopt: there is no file
    MemoryTexts texts;                // what loadMemoryTexts gives
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the raw
// bytes of the struct.
inline void PrintTo(const MemoryTextsCase& c, std::ostream* os) { *os << c.name; }

inline std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Counts UTF-16 code units, not characters: an emoji in the piece takes two.
inline std::u16string repeat(const std::u16string& piece, std::size_t times) {
    std::u16string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

inline const std::vector<MemoryTextsCase>& memoryTextsCases() {
    using namespace std::string_literals;
    // 18 bytes of UTF-8 with characters of one to four bytes and a tab; about 3 MiB of it.
    const std::string longPiece =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80\t ";
    const std::u16string longText = u"Grüße € \U0001F600\t ";
    const std::size_t longTimes = 3 * 1024 * 1024 / longPiece.size();

    static const std::vector<MemoryTextsCase> cases = {
        {"NoFile", std::nullopt, {u"M1", u"M2", u"M3", u"M4"}},
        {"EmptyFile", "", {u"M1", u"M2", u"M3", u"M4"}},
        {"TheFileAsCreated", "M1\r\nM2\r\nM3\r\nM4\r\n", {u"M1", u"M2", u"M3", u"M4"}},
        {"FourLines",
         "CQ CQ\r\nDE N0CALL\r\n73\r\nQRZ?\r\n",
         {u"CQ CQ", u"DE N0CALL", u"73", u"QRZ?"}},
        {"TwoLinesTheSecondWithoutLineEnd", "\x51\x0D\x0A\x52", {u"Q", u"R", u"M3", u"M4"}},
        {"MixedLineEnds", "\x41\x0D\x42\x0A\x43\x0D\x0A\x44", {u"A", u"B", u"C", u"D"}},
        {"LoneCrAsTheLastByte", "\x41\x0D", {u"A", u"M2", u"M3", u"M4"}},
        {"LfCrIsTwoLineEnds", "A\n\rB", {u"A", u"M2", u"B", u"M4"}},
        {"CrCrLfIsTwoLineEnds", "A\r\r\nB", {u"A", u"M2", u"B", u"M4"}},
        {"EmptyLinesGiveTheDefaults", "\r\n\nC\r\n", {u"M1", u"M2", u"C", u"M4"}},
        {"ThreeSpaces", "   ", {u"   ", u"M2", u"M3", u"M4"}},
        {"SpacesAndTabsAreKept", " \tCQ\t \r\n\t\r\n", {u" \tCQ\t ", u"\t", u"M3", u"M4"}},
        {"FiveLinesTheFifthIgnored", "1\r\n2\r\n3\r\n4\r\n5\r\n", {u"1", u"2", u"3", u"4"}},
        {"EverythingAfterTheFourthLineIgnored",
         "1\n2\n3\n4\n\xFF\xE4\x80\0garbage"s,
         {u"1", u"2", u"3", u"4"}},
        {"ByteOrderMarkAloneOnTheFirstLine",
         "\xEF\xBB\xBF\r\nB\r\n",
         {u"\uFEFF", u"B", u"M3", u"M4"}},
        {"ByteOrderMarkIsPartOfTheFirstText",
         "\xEF\xBB\xBF"
         "CQ\r\n",
         {u"\uFEFFCQ", u"M2", u"M3", u"M4"}},
        {"NulInsideALineEndsIt", "AB\0CD\r\nE"s, {u"AB", u"CD", u"E", u"M4"}},
        {"Utf16WithByteOrderMark",
         "\xFF\xFE\x4D\x00\x31\x00\x0D\x00\x0A\x00"s,
         {u"??M", u"1", u"M3", u"M4"}},
        // Windows-1252 files: a line end is never swallowed by a broken character.
        {"Windows1252UmlautBeforeCrLf", "\xE4\r\nB\r\n", {u"\uFFFD", u"B", u"M3", u"M4"}},
        {"Windows1252UmlautBeforeLf", "\xF6\nB", {u"\uFFFD", u"B", u"M3", u"M4"}},
        {"Windows1252UmlautBeforeCr", "A\xF6\rB", {u"A\uFFFD", u"B", u"M3", u"M4"}},
        {"Windows1252UmlautBeforeNul", "\xE4\0B"s, {u"\uFFFD", u"B", u"M3", u"M4"}},
        {"Windows1252UmlautBeforeALetter", "B\xE4r\r\nX", {u"B\uFFFDr", u"X", u"M3", u"M4"}},
        {"Windows1252SmallUWithDiaeresis", "\xFC\r\n", {u"?", u"M2", u"M3", u"M4"}},
        {"Windows1252Gruesse",
         "Gr\xFC\xDF"
         "e\r\n",
         {u"Gr?\uFFFDe", u"M2", u"M3", u"M4"}},
        {"CutCharacterBeforeCrLf", "\xE2\x82\r\nY", {u"\uFFFD", u"Y", u"M3", u"M4"}},
        {"CutFourByteCharacterBeforeLf", "\xF0\x9F\x98\nY", {u"\uFFFD", u"Y", u"M3", u"M4"}},
        // UTF-8.
        {"Utf8Gruesse",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n",
         {u"Grüße", u"M2", u"M3", u"M4"}},
        {"Utf8Euro", "\xE2\x82\xAC", {u"€", u"M2", u"M3", u"M4"}},
        {"Utf8Emoji", "73 \xF0\x9F\x98\x80\r\n", {u"73 \U0001F600", u"M2", u"M3", u"M4"}},
        {"Utf8EveryLength",
         "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\xBB\r\n",
         {u"Aä€\U0001F4FB", u"M2", u"M3", u"M4"}},
        {"CharacterCutByTheEndOfTheFileIsDropped", "A\xE2\x82", {u"A", u"M2", u"M3", u"M4"}},
        {"LeadByteAtTheEndOfTheFileIsDropped", "AB\r\nC\xF0", {u"AB", u"C", u"M3", u"M4"}},
        {"CharacterCutByTheEndAloneGivesTheDefault", "\xC3", {u"M1", u"M2", u"M3", u"M4"}},
        {"ContinuationBytesAsLeadGiveQuestionMarks", "\x80\xBFx", {u"??x", u"M2", u"M3", u"M4"}},
        {"BytesF8ToFFGiveQuestionMarks", "\xF8\xFB\xFC\xFF", {u"????", u"M2", u"M3", u"M4"}},
        {"OverlongSlash", "\xC0\xAF", {u"\uFFFD\uFFFD", u"M2", u"M3", u"M4"}},
        {"OverlongThreeBytes", "\xE0\x80\xAF", {u"\uFFFD\uFFFD\uFFFD", u"M2", u"M3", u"M4"}},
        {"EncodedSurrogate", "\xED\xA0\x80", {u"\uFFFD\uFFFD\uFFFD", u"M2", u"M3", u"M4"}},
        {"AboveU10FFFF", "\xF4\x90\x80\x80", {u"\uFFFD\uFFFD\uFFFD\uFFFD", u"M2", u"M3", u"M4"}},
        {"LeadF5ToF7", "\xF5\x80\x80\x80", {u"\uFFFD\uFFFD\uFFFD\uFFFD", u"M2", u"M3", u"M4"}},
        // Of a line only its first 64 KiB are kept: 3640 pieces and 16 bytes of the next,
        // which end with the four-byte character.
        {"LongLineOfThreeMebibytes",
         repeat(longPiece, longTimes) + "\r\nB",
         {repeat(longText, 3640) + u"Grüße € \U0001F600", u"B", u"M3", u"M4"}},
        {"LineOfExactly64KiB",
         std::string(65536, 'A') + "\nB",
         {std::u16string(65536, u'A'), u"B", u"M3", u"M4"}},
        // A character whose bytes would reach beyond the 64 KiB goes whole.
        {"CharacterAcrossTheBound",
         std::string(65535, 'A') + "\xC3\xBC" + "CD\r\nB",
         {std::u16string(65535, u'A'), u"B", u"M3", u"M4"}},
        // What is skipped ends at each of the line ends.
        {"LineEndsBeyondTheBound",
         std::string(65546, 'A') + "\0B"s + std::string(70000, 'b') + "\rC\r\nD",
         {std::u16string(65536, u'A'), u"B" + std::u16string(65535, u'b'), u"C", u"D"}},
    };
    return cases;
}

}  // namespace pelorin::testing
