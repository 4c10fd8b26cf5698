#include "settings/memory_texts_follower.h"

namespace pelorin {

void MemoryTextsFollower::run(TimePoint now) {
    if (watch_ == nullptr) return;
    bool readNow = retryAt_ && now >= *retryAt_;
    // The last change decides: a file still being written is read at the writer's close,
    // which the watch tells of next.
    for (const SettingsChange change : watch_->takeChanges()) {
        readNow = change != SettingsChange::BeingWritten;
        if (!readNow) retryAt_.reset();
    }
    if (readNow) readAgain(now);
}

void MemoryTextsFollower::readAgain(TimePoint now) {
    retryAt_.reset();
    if (file_.openForReading()) {
        texts_ = readMemoryTexts(file_);
        return;
    }
    switch (file_.whyNotOpened()) {
    case ReadRefusal::HeldByAnother: retryAt_ = now + RetryInterval; break;
    // A file that was removed, or that cannot be read now, leaves the texts last read.
    case ReadRefusal::NoFile:
    case ReadRefusal::Unreadable: break;
    }
}

}  // namespace pelorin
