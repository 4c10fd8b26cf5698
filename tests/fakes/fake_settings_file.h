#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "tests/fakes/call_log.h"

namespace pelorin::testing {

// An in-memory settings file behind the SettingsFile seam. Describe the folder's state with
// the public fields, run the code under test, then look at the fields (and the log) again.
//
// Log entries (into the CallLog given, if any), in call order:
//   "settings.openForReading ok" / "settings.openForReading failed"
//   "settings.createNew ok" / "settings.createNew failed"
//   "settings.read 4096 -> 16"       (bytes asked for -> bytes given)
//   "settings.write 16 ok" / "settings.write 16 failed"
//   "settings.close", "settings.discard"
class FakeSettingsFile final : public SettingsFile {
public:
    // The folder's state.
    std::optional<std::string> content;  // the file's bytes; nullopt: no file of that name
    bool isFolder = false;               // the name is a folder (then content is ignored)
    bool heldByAnother = false;          // another program holds the file open, share mode 0
    bool folderWritable = true;          // createNew may create a file
    std::size_t maxReadSize = std::numeric_limits<std::size_t>::max();  // shorter reads
    std::optional<std::size_t> readFailsAt;  // reads give this many bytes, then one fails
    std::optional<std::size_t> spaceLeft;    // bytes a write may still add (disk full after)

    // What happened.
    std::vector<std::size_t> readRequests;  // the size of every read asked for
    int createCount = 0;
    int writeCount = 0;

    explicit FakeSettingsFile(CallLog* log = nullptr) : log_(log) {}

    bool isOpen() const { return mode_ != Mode::Closed; }

    bool openForReading() override {
        const bool ok = mode_ == Mode::Closed && !isFolder && content && !heldByAnother;
        if (ok) {
            mode_ = Mode::Reading;
            offset_ = 0;
        } else {
            refusal_ = isFolder || mode_ != Mode::Closed ? ReadRefusal::Unreadable
                       : !content                        ? ReadRefusal::NoFile
                                                         : ReadRefusal::HeldByAnother;
        }
        note(std::string("settings.openForReading ") + (ok ? "ok" : "failed"));
        return ok;
    }

    ReadRefusal whyNotOpened() const override { return refusal_; }

    bool createNew() override {
        const bool ok = mode_ == Mode::Closed && !isFolder && !content && folderWritable;
        if (ok) {
            content.emplace();
            mode_ = Mode::Created;
            ++createCount;
        }
        note(std::string("settings.createNew ") + (ok ? "ok" : "failed"));
        return ok;
    }

    std::size_t read(std::span<char> buffer) override {
        readRequests.push_back(buffer.size());
        std::size_t given = 0;
        if (mode_ == Mode::Reading && content) {
            std::size_t readable = content->size() - offset_;
            if (readFailsAt) {
                readable = std::min(readable, *readFailsAt - std::min(*readFailsAt, offset_));
            }
            given = std::min({buffer.size(), maxReadSize, readable});
            std::copy_n(content->data() + offset_, given, buffer.data());
            offset_ += given;
        }
        note("settings.read " + std::to_string(buffer.size()) + " -> " + std::to_string(given));
        return given;
    }

    bool write(std::string_view bytes) override {
        ++writeCount;
        bool ok = mode_ == Mode::Created && content;
        if (ok) {
            std::size_t fits = bytes.size();
            if (spaceLeft) fits = std::min(fits, *spaceLeft);
            content->append(bytes.substr(0, fits));
            if (spaceLeft) *spaceLeft -= fits;
            ok = fits == bytes.size();
        }
        note("settings.write " + std::to_string(bytes.size()) + (ok ? " ok" : " failed"));
        return ok;
    }

    void close() override {
        if (mode_ == Mode::Closed) return;
        mode_ = Mode::Closed;
        note("settings.close");
    }

    void discard() override {
        if (mode_ != Mode::Created) return;
        mode_ = Mode::Closed;
        content.reset();
        note("settings.discard");
    }

private:
    enum class Mode { Closed, Reading, Created };

    void note(std::string entry) {
        if (log_) log_->add(std::move(entry));
    }

    CallLog* log_;
    Mode mode_ = Mode::Closed;
    std::size_t offset_ = 0;
    ReadRefusal refusal_ = ReadRefusal::NoFile;
};

}  // namespace pelorin::testing
