#include "settings/memory_texts.h"

#include <algorithm>
#include <new>

#include "text/utf8.h"

namespace pelorin {
namespace {

constexpr int LineFeed = 0x0A;
constexpr int CarriageReturn = 0x0D;
constexpr int Nul = 0x00;

bool isContinuationByte(int byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many continuation bytes may follow a lead byte C0-F7.
std::size_t followingBytes(int lead) {
    if (lead >= 0xF0) return 3;
    if (lead >= 0xE0) return 2;
    return 1;
}

// Closes the file however the reading ends.
class CloseOnExit {
public:
    explicit CloseOnExit(SettingsFile& file) : file_(file) {}
    ~CloseOnExit() { file_.close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    SettingsFile& file_;
};

}  // namespace

MemoryTexts defaultMemoryTexts() { return {u"M1", u"M2", u"M3", u"M4"}; }

std::string defaultSettingsFileContent() {
    std::string content;
    for (const std::u16string& text : defaultMemoryTexts()) {
        content += encodeUtf8(text);
        content += "\r\n";
    }
    return content;
}

bool ReadBuffer::refill() {
    if (ended_) return false;
    const std::size_t got = std::min(file_.read(std::span<char>(bytes_)), bytes_.size());
    next_ = 0;
    end_ = got;
    if (got == 0) ended_ = true;
    return got != 0;
}

std::u16string readTextLine(ReadBuffer& file) { return decodeUtf8(readLineBytes(file)); }

std::string readLineBytes(ReadBuffer& file) {
    std::string line;  // character by character
    for (;;) {
        const int byte = file.get();
        if (byte == ReadBuffer::EndOfFile || byte == LineFeed || byte == Nul) break;
        if (byte == CarriageReturn) {
            if (file.peek() == LineFeed) file.get();
            break;
        }
        if (byte < 0x80) {
            line.push_back(static_cast<char>(byte));
            continue;
        }
        if (byte <= 0xBF || byte >= 0xF8) {
            line.push_back('?');
            continue;
        }
        const std::size_t characterStart = line.size();
        line.push_back(static_cast<char>(byte));
        bool cutOff = false;
        for (std::size_t k = followingBytes(byte); k > 0; --k) {
            const int next = file.peek();
            if (next == ReadBuffer::EndOfFile) {
                cutOff = true;
                break;
            }
            if (!isContinuationByte(next)) break;  // ends the character early
            line.push_back(static_cast<char>(file.get()));
        }
        if (cutOff) {
            line.resize(characterStart);
            break;
        }
    }
    return line;
}

MemoryTexts readMemoryTexts(SettingsFile& file) {
    CloseOnExit closer(file);
    MemoryTexts texts = defaultMemoryTexts();
    ReadBuffer buffer(file);
    try {
        for (std::u16string& text : texts) {
            std::u16string line = readTextLine(buffer);
            if (!line.empty()) text = std::move(line);
        }
    } catch (const std::bad_alloc&) {
        // A line too long for the memory: the slots not filled yet keep their defaults.
    }
    return texts;
}

MemoryTexts loadMemoryTexts(SettingsFile& file) {
    if (file.openForReading()) return readMemoryTexts(file);
    if (file.createNew()) {
        if (file.write(defaultSettingsFileContent())) {
            file.close();
        } else {
            file.discard();
        }
    }
    return defaultMemoryTexts();
}

}  // namespace pelorin
