#include "settings/memory_texts_follower.h"

namespace pelorin {

void MemoryTextsFollower::load() {
    reading_.reset();
    if (!file_.openForReading()) {
        createSettingsFile(file_);
        texts_ = defaultMemoryTexts();
        return;
    }
    reading_.emplace(file_);
    readOn();
}

void MemoryTextsFollower::run(TimePoint now) {
    lastRun_ = now;
    if (watch_ != nullptr) {
        bool readNow = retryAt_ && now >= *retryAt_;
        // The last change decides: a file still being written is read at the writer's close,
        // which the watch tells of next.
        for (const SettingsChange change : watch_->takeChanges()) {
            readNow = change != SettingsChange::BeingWritten;
            if (!readNow) retryAt_.reset();
            // What was read so far may be of the file before the change.
            reading_.reset();
        }
        if (readNow) {
            readAgain(now);
            return;
        }
    }
    if (reading_) readOn();
}

void MemoryTextsFollower::readAgain(TimePoint now) {
    retryAt_.reset();
    reading_.reset();
    if (file_.openForReading()) {
        reading_.emplace(file_);
        readOn();
        return;
    }
    switch (file_.whyNotOpened()) {
    case ReadRefusal::HeldByAnother: retryAt_ = now + RetryInterval; break;
    // A file that was removed, or that cannot be read now, leaves the texts last read.
    case ReadRefusal::NoFile:
    case ReadRefusal::Unreadable: break;
    }
}

void MemoryTextsFollower::readOn() {
    if (!reading_->readOn(ReadPiece)) return;
    texts_ = reading_->texts();
    reading_.reset();
}

}  // namespace pelorin
