/*
 * Turns the settings file's bytes into the four memory texts, and tries to create a default file
 * when none opens for reading. ReadBuffer fetches pieces, LineCollector cuts them into lines, and
 * MemoryTextsReader decodes each line into the next slot. A byte budget passed by reference runs
 * down along this path, so a reading can stop partway and go on later from the state kept in those
 * three objects. The one-go functions pass the largest size_t as the budget instead.
 */
#include "settings/memory_texts.h"

#include <algorithm>
#include <limits>
#include <utility>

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
    // The clamp keeps end_ within bytes_ whatever count read returns.
    const std::size_t got = std::min(file_.read(std::span<char>(bytes_)), bytes_.size());
    next_ = 0;
    end_ = got;
    if (got == 0) ended_ = true;
    return got != 0;
}

bool ReadBuffer::skipToLineEnd(std::size_t& budget) {
    const auto isLineEnd = [](char byte) {
        return byte == static_cast<char>(LineFeed) || byte == static_cast<char>(CarriageReturn) ||
               byte == static_cast<char>(Nul);
    };
    while (budget > 0) {
        if (next_ == end_ && !refill()) return true;  // the end of the file
        const char* const begin = bytes_.data() + next_;
        const std::size_t looked = std::min(end_ - next_, budget);
        const char* const stop = std::find_if(begin, begin + looked, isLineEnd);
        const auto taken = static_cast<std::size_t>(stop - begin);
        next_ += taken;
        budget -= taken;
        // A stop short of the searched stretch is a line end; otherwise the stretch ran out, and
        // the loop refills or finds the budget spent.
        if (taken < looked) return true;
    }
    return false;
}

std::u16string readTextLine(ReadBuffer& file) { return decodeUtf8(readLineBytes(file)); }

std::string readLineBytes(ReadBuffer& file) {
    LineCollector line;
    std::size_t unbounded = std::numeric_limits<std::size_t>::max();
    line.collect(file, unbounded);
    return line.take();
}

bool LineCollector::collect(ReadBuffer& file, std::size_t& budget) {
    // Character by character.
    const auto takeByte = [&file, &budget] {
        // Continuation bytes and the LF of a CR LF are taken even at budget 0, where a plain
        // decrement would wrap to a huge value. With budget 1, E2 82 AC is still taken whole, and
        // the next round returns false.
        if (budget > 0) --budget;
        return file.get();
    };
    for (;;) {
        if (skipping_ && !file.skipToLineEnd(budget)) return false;
        skipping_ = false;  // at the line's end now, or at the end of the file
        if (budget == 0) return false;
        const int byte = takeByte();
        if (byte == ReadBuffer::EndOfFile || byte == LineFeed || byte == Nul) return true;
        if (byte == CarriageReturn) {
            // Left unread, this LF would end an empty line of its own and shift the later texts by
            // one slot.
            if (file.peek() == LineFeed) takeByte();
            return true;
        }
        const std::size_t characterStart = line_.size();
        if (byte < 0x80) {
            line_.push_back(static_cast<char>(byte));
        } else if (byte <= 0xBF || byte >= 0xF8) {
            line_.push_back('?');
        } else {
            line_.push_back(static_cast<char>(byte));
            for (std::size_t k = followingBytes(byte); k > 0; --k) {
                const int next = file.peek();
                if (next == ReadBuffer::EndOfFile) {
                    line_.resize(characterStart);  // cut off by the end of the file
                    return true;
                }
                if (!isContinuationByte(next)) break;  // ends the character early
                line_.push_back(static_cast<char>(takeByte()));
            }
        }
        // One byte of the line is one byte of the file, so the line's size counts both.
        if (line_.size() > LineBytesKept) {
            line_.resize(characterStart);  // a character beyond the bound goes whole
            skipping_ = true;
        } else {
            skipping_ = line_.size() == LineBytesKept;
        }
    }
}

std::string LineCollector::take() {
    skipping_ = false;
    return std::exchange(line_, {});
}

bool MemoryTextsReader::readOn(std::size_t bytes) {
    while (slot_ < texts_.size()) {
        // The lines of one call share the budget. On false, slot_ and the partial line stay for
        // the next call; a call with 0 bytes makes no progress.
        if (!line_.collect(buffer_, bytes)) return false;
        std::u16string line = decodeUtf8(line_.take());
        // Past the end of the file each line comes back empty, so the remaining slots keep their
        // defaults.
        if (!line.empty()) texts_[slot_] = std::move(line);
        ++slot_;
    }
    file_.close();
    return true;
}

MemoryTexts readMemoryTexts(SettingsFile& file) {
    MemoryTextsReader reader(file);
    reader.readOn(std::numeric_limits<std::size_t>::max());
    return reader.texts();
}

void createSettingsFile(SettingsFile& file) {
    if (!file.createNew()) return;
    if (file.write(defaultSettingsFileContent())) {
        file.close();
    } else {
        file.discard();
    }
}

MemoryTexts loadMemoryTexts(SettingsFile& file) {
    if (file.openForReading()) return readMemoryTexts(file);
    createSettingsFile(file);
    return defaultMemoryTexts();
}

}  // namespace pelorin
