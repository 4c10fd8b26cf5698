#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

namespace pelorin {

// The texts of the memory keys "M1" to "M4" (index 0 to 3). After loadMemoryTexts none is
// empty; they are loaded at start-up, read again whenever the file changes
// (memory_texts_follower.h), and never written back.
using MemoryTexts = std::array<std::u16string, 4>;

// "M1", "M2", "M3", "M4": the slots' defaults, the same as the keys' labels.
MemoryTexts defaultMemoryTexts();

// The 16 bytes a new settings file is given: each default text in UTF-8 and CR LF,
// 4D 31 0D 0A 4D 32 0D 0A 4D 33 0D 0A 4D 34 0D 0A.
std::string defaultSettingsFileContent();

// Loads the four texts from the settings file:
// - the file opens for reading: line i is text i, an empty or missing line gives the slot's
//   default, lines after the fourth are ignored; nothing is ever written to this file;
// - it does not open (no file, a folder, held open by another program): the defaults, and
//   the file is created as createSettingsFile creates it.
// Always returns four non-empty texts; shows no message and reports no error. The file is
// closed when it returns, so the shutdown has no settings step.
MemoryTexts loadMemoryTexts(SettingsFile& file);

// Creates the file if the name is free, gives it defaultSettingsFileContent() at once and
// closes it, so nothing stays open for the shutdown; if those bytes cannot all be written,
// the new file is removed again.
void createSettingsFile(SettingsFile& file);

// The four texts of the file that is open for reading, by loadMemoryTexts' rules for a file
// that opened; closes it. Reads the whole file at once (MemoryTextsReader reads in pieces).
MemoryTexts readMemoryTexts(SettingsFile& file);

// Of each line only the first LineBytesKept bytes of the file are kept (a character that
// would reach beyond them is dropped, as one cut off by the end of the file): more than the
// keyer can be sent at once (the pump holds no more), and a bound on what a line costs.
// The rest of the line is skipped without being kept.
inline constexpr std::size_t LineBytesKept = 64 * 1024;

// The read buffer of a file open for reading: reads it in pieces of ReadBuffer::Size bytes
// and hands them out one at a time. The first read that gives 0 bytes (the end of the file
// or a failed read) ends the file for good: the buffer never reads again.
class ReadBuffer {
public:
    static constexpr std::size_t Size = 4096;
    static constexpr int EndOfFile = -1;

    explicit ReadBuffer(SettingsFile& file) : file_(file) {}

    // The next byte (0 to 255) without taking it, or EndOfFile.
    int peek() {
        return (next_ < end_ || refill()) ? static_cast<unsigned char>(bytes_[next_]) : EndOfFile;
    }

    // The next byte (0 to 255), taken, or EndOfFile.
    int get() {
        const int byte = peek();
        if (byte != EndOfFile) ++next_;
        return byte;
    }

    // Takes the bytes up to the next CR, LF or NUL, which stays unread, or up to the end of
    // the file, but at most `budget` of them, which it counts down. False when the budget
    // ran out first.
    bool skipToLineEnd(std::size_t& budget);

private:
    bool refill();

    SettingsFile& file_;
    std::array<char, Size> bytes_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

// The next line of the file, decoded from UTF-8:
// - CR LF, a lone LF, a lone CR and NUL end a line and are not part of it; a CR at the very
//   end of the file simply ends the line;
// - a line keeps its first LineBytesKept bytes; the rest of it is skipped;
// - a byte 80-BF or F8-FF where a character begins stands for "?" (3F);
// - after a lead byte C0-DF, E0-EF or F0-F7 only bytes 80-BF continue the character (up to 1,
//   2 or 3 of them); the first byte outside that range ends the character early (its bytes
//   then decode to U+FFFD) and begins the next one, so CR, LF and NUL always end the line;
// - a character cut off by the end of the file is dropped;
// - a byte-order mark is neither recognised nor skipped (EF BB BF is U+FEFF).
// At the end of the file it returns an empty string, each time it is called.
std::u16string readTextLine(ReadBuffer& file);

// The bytes of the next line as readTextLine collects them, before they are decoded:
// readTextLine(file) is decodeUtf8(readLineBytes(file)). They hold no CR, LF or NUL and no
// byte 80-BF or F8-FF where a character begins, but may be ill-formed UTF-8.
std::string readLineBytes(ReadBuffer& file);

// One line collected by readLineBytes' rules, a piece at a time: each collect takes at most
// about `budget` bytes of the file (a character's few bytes more), so that a line of any
// length holds its caller no longer than the budget's bytes take.
class LineCollector {
public:
    // Goes on with the line; true once it has ended (line() is then complete), false when
    // the budget ran out first.
    bool collect(ReadBuffer& file, std::size_t& budget);
    // The line's bytes; the collector is ready for the next line afterwards.
    std::string take();

private:
    std::string line_;
    bool skipping_ = false;  // the line has its LineBytesKept bytes; the rest is skipped
};

// Reads the four texts of the file that is open for reading, by readMemoryTexts' rules, in
// pieces: each readOn reads about as many bytes as it is given. Closes the file once the
// texts are complete, or when it goes unfinished.
class MemoryTextsReader {
public:
    explicit MemoryTextsReader(SettingsFile& file) : file_(file), buffer_(file) {}
    ~MemoryTextsReader() { file_.close(); }
    MemoryTextsReader(const MemoryTextsReader&) = delete;
    MemoryTextsReader& operator=(const MemoryTextsReader&) = delete;

    // Reads on for at most about `bytes` bytes; true once the four texts are complete.
    bool readOn(std::size_t bytes);
    // The texts once readOn gave true; before, the slots read so far over the defaults.
    const MemoryTexts& texts() const { return texts_; }

private:
    SettingsFile& file_;
    ReadBuffer buffer_;
    LineCollector line_;
    MemoryTexts texts_ = defaultMemoryTexts();
    std::size_t slot_ = 0;
};

}  // namespace pelorin
