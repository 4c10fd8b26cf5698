// libFuzzer target for the memory texts file: the input is the content of the settings file.
// It loads the four texts through the fake file seam and checks the rules of the file;
// any broken rule aborts, and so does every sanitizer report.
//
// Build and run: cmake --preset fuzz && cmake --build --preset fuzz && ctest --preset fuzz
// (a bounded run); for a longer one:
//   build/fuzz/tests/fuzz/memory_texts_fuzz -dict=tests/fuzz/memory_texts.dict \
//       build/fuzz/tests/fuzz/corpus tests/fuzz/corpus

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "settings/memory_texts.h"
#include "tests/fakes/fake_settings_file.h"
#include "text/utf8.h"

namespace {

using pelorin::MemoryTexts;
using pelorin::testing::FakeSettingsFile;

// Stays active in builds with NDEBUG, where assert would vanish. The abort is what makes libFuzzer
// report the input as a crash and keep it.
void require(bool rule, const char* what) {
    if (rule) return;
    std::fprintf(stderr, "memory_texts_fuzz: broken rule: %s\n", what);
    std::abort();
}

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A high surrogate takes its low one with it by the extra step of i, so a low surrogate met at the
// top of the loop has no partner.
bool isWellFormedUtf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLow(text[i])) return false;
        if (isHigh(text[i])) {
            if (i + 1 >= text.size() || !isLow(text[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

// Well-formed UTF-8 by the table of RFC 3629 (section 4), written apart from settings/utf8.cpp.
bool isWellFormedUtf8(std::string_view bytes) {
    // length counts the lead byte too. Only the second byte's range depends on the lead; later
    // bytes are 0x80 to 0xBF in every row.
    struct Row {
        unsigned leadLow, leadHigh, secondLow, secondHigh;
        std::size_t length;
    };
    // Leads 0xC0, 0xC1 and 0xF5 to 0xFF are in no row. The narrower second bytes shut out overlong
    // forms (after 0xE0 and 0xF0), surrogates (after 0xED) and values above U+10FFFF (after 0xF4).
    static constexpr Row rows[] = {
        {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
        {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    // char may be signed: without the cast, 0xC3 could compare as a negative number.
    auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Row* row = nullptr;
        for (const Row& r : rows) {
            if (at(i) >= r.leadLow && at(i) <= r.leadHigh) row = &r;
        }
        // The length check also keeps at(i + k) below from reading past the end when the last
        // sequence is cut short.
        if (!row || i + row->length > bytes.size()) return false;
        for (std::size_t k = 1; k < row->length; ++k) {
            const unsigned low = k == 1 ? row->secondLow : 0x80;
            const unsigned high = k == 1 ? row->secondHigh : 0xBF;
            if (at(i + k) < low || at(i + k) > high) return false;
        }
        i += row->length;
    }
    return true;
}

// Every load, whole, in pieces or failing, passes the same checks on how the file was used.
MemoryTexts load(const std::string& content, std::size_t pieces = SIZE_MAX,
                 std::optional<std::size_t> failAt = std::nullopt) {
    FakeSettingsFile file;
    file.content = content;
    file.maxReadSize = pieces;
    file.readFailsAt = failAt;
    MemoryTexts texts = pelorin::loadMemoryTexts(file);
    require(file.content == content, "an existing file is never written");
    require(file.createCount == 0 && file.writeCount == 0, "nothing is created or written");
    require(!file.isOpen(), "the file is closed");
    // The size asked for is checked, not the size received, so the rule also holds when pieces is
    // small.
    for (const std::size_t request : file.readRequests) {
        require(request == pelorin::ReadBuffer::Size, "the file is read in pieces of 4096");
    }
    return texts;
}

// Holds for any input, an empty file included: the loader must still give non-empty texts.
void checkTexts(const MemoryTexts& texts) {
    for (const std::u16string& text : texts) {
        require(!text.empty(), "no text is empty");
        require(isWellFormedUtf16(text), "every text is well-formed UTF-16");
        for (const char16_t unit : text) {
            require(unit != u'\0' && unit != u'\n' && unit != u'\r', "no text holds a line end");
        }
    }
}

void checkLines(const std::string& content) {
    FakeSettingsFile file;
    file.content = content;
    require(file.openForReading(), "the fake opens");
    pelorin::ReadBuffer buffer(file);
    std::size_t reads = 0;
    // n bytes hold at most n + 1 lines, even if each byte ends one, and the loop makes n + 2
    // calls. For "\n\n" that is four calls for three lines, so the last call is already past the
    // end.
    for (std::size_t line = 0; line <= content.size() + 1; ++line) {
        const std::string bytes = pelorin::readLineBytes(buffer);
        // The length 3 is needed: without it the view would stop at the leading NUL and be empty.
        require(bytes.find_first_of(std::string_view("\0\n\r", 3)) == std::string::npos,
                "CR, LF and NUL always end a line");
        require(bytes.size() <= content.size(), "a line is never longer than the file");
        reads = file.readRequests.size();
    }
    for (int again = 0; again < 3; ++again) {
        require(pelorin::readTextLine(buffer).empty(), "at the end, an empty line each time");
    }
    require(file.readRequests.size() == reads, "after the end the file is not read again");
}

void checkCodec(const std::string& bytes) {
    const std::u16string text = pelorin::decodeUtf8(bytes);
    require(isWellFormedUtf16(text), "decoding gives well-formed UTF-16");
    require(text.size() <= bytes.size(), "decoding gives at most one unit per byte");
    const std::string encoded = pelorin::encodeUtf8(text);
    // Texts are compared, not bytes, since ill-formed bytes do not come back: 0xFF becomes U+FFFD,
    // which encodes as EF BF BD.
    require(pelorin::decodeUtf8(encoded) == text, "encoding and decoding again changes nothing");
    require(isWellFormedUtf8(encoded), "encoding gives well-formed UTF-8");
    // U+FFFD is required only for ill-formed input; well-formed input may hold it too, so its
    // presence there proves nothing.
    if (isWellFormedUtf8(bytes)) {
        require(encoded == bytes, "well-formed UTF-8 decodes and encodes back to itself");
    } else {
        require(text.find(u'\uFFFD') != std::u16string::npos, "ill-formed UTF-8 gives U+FFFD");
    }
    // Any UTF-16 (lone surrogates too) encodes to well-formed UTF-8.
    std::u16string units;
    // Two bytes make one unit, high byte first, so D8 00 gives the lone surrogate 0xD800. An odd
    // last byte is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                              static_cast<unsigned char>(bytes[i + 1])));
    }
    require(isWellFormedUtf8(pelorin::encodeUtf8(units)), "any UTF-16 encodes to UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);

    const MemoryTexts texts = load(content);
    checkTexts(texts);

    // How the file comes in pieces does not matter, and a failed read is the end of the file.
    const std::size_t pieces = 1 + size % 13;
    // pieces runs from 1 to 13, never 0; a size of 14 gives 2.
    require(load(content, pieces) == texts, "the same texts whatever the pieces");
    // Falls between 0 and size, both included. With a first byte of 2 and size 4, (62 + 4) % 5 =
    // 1, so the load must equal that of the first byte alone. Empty input has no data[0] to read.
    const std::size_t failAt = size == 0 ? 0 : (data[0] * std::size_t{31} + size) % (size + 1);
    require(load(content, SIZE_MAX, failAt) == load(content.substr(0, failAt)),
            "a failed read is the end of the file");

    // The texts, written as a settings file, read back as themselves.
    std::string written;
    // Relies on checkTexts having passed: a line end inside a text would split it into two lines
    // here.
    for (const std::u16string& text : texts) written += pelorin::encodeUtf8(text) + "\r\n";
    require(load(written) == texts, "the texts written back read back the same");

    checkLines(content);
    checkCodec(content);
    return 0;
}
