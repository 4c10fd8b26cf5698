#pragma once

// The memory texts as the settings file holds them while the program runs: loaded at the
// start as loadMemoryTexts loads them, then read again, by the same rules, whenever the watch
// on the file's folder tells of a change. What a change means:
// - written and closed, renamed into its place, or a change in the folder that the platform
//   does not name: the file is read at once;
// - being written, by a program that may still have it open: read once that program has
//   closed it (the watch tells of that too);
// - held by another program at the read (on Windows an editor's open file keeps the read
//   out): tried again every RetryInterval until it opens, and read then;
// - removed, or no longer readable: the texts last read stay.
// The file is never created again and never written. The time is the caller's, on the
// program's clock, as the pump's is.

#include <chrono>
#include <optional>

#include "clock/clock.h"
#include "settings/memory_texts.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"

namespace pelorin {

class MemoryTextsFollower {
public:
    static constexpr std::chrono::milliseconds RetryInterval{200};

    // watch: nullptr where the folder cannot be watched; the texts then stay as loaded.
    MemoryTextsFollower(SettingsFile& file, SettingsWatch* watch) : file_(file), watch_(watch) {}

    // Loads the texts as at every start (loadMemoryTexts: a missing file is created).
    void load() { texts_ = loadMemoryTexts(file_); }

    // The texts now; the same object for the whole run, changed in place.
    const MemoryTexts& texts() const { return texts_; }

    // Takes the changes that the watch heard of and reads the file where they call for it,
    // or where the time for another try has come.
    void run(TimePoint now);

    // When run must run without a change: the next try at a file that another program held;
    // nothing while only a change can call for a read.
    std::optional<TimePoint> nextWakeUp() const { return retryAt_; }

private:
    // Reads the file now; what a refused read means is decided here.
    void readAgain(TimePoint now);

    SettingsFile& file_;
    SettingsWatch* watch_;
    MemoryTexts texts_ = defaultMemoryTexts();
    std::optional<TimePoint> retryAt_;
};

}  // namespace pelorin
