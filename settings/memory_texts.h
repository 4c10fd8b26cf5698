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
//   the file is created if the name is free, given defaultSettingsFileContent() at once and
//   closed, so nothing stays open for the shutdown; if those bytes cannot all be
//   written, the new file is removed again.
// Always returns four non-empty texts; shows no message and reports no error. The file is
// closed when it returns, so the shutdown has no settings step.
MemoryTexts loadMemoryTexts(SettingsFile& file);

// The four texts of the file that is open for reading, by loadMemoryTexts' rules for a file
// that opened; closes it.
MemoryTexts readMemoryTexts(SettingsFile& file);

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
//   end of the file simply ends the line; a line has no length limit;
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

}  // namespace pelorin
