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
// The file is read a piece at a time (ReadPiece bytes a run, MemoryTextsReader), at the start
// too, so that a file with a huge line never holds the event loop for long: the texts read
// take the place of the old ones once all four are complete, and a change while it is read
// begins the reading anew. The file is never created again and never written. The time is the
// caller's, on the program's clock, as the pump's is.

#include <chrono>
#include <cstddef>
#include <optional>

#include "clock/clock.h"
#include "settings/memory_texts.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"

namespace pelorin {

class MemoryTextsFollower {
public:
    static constexpr std::chrono::milliseconds RetryInterval{200};
    // What one run reads of the file at most (and a character's bytes more): well under a
    // millisecond from the disk cache.
    static constexpr std::size_t ReadPiece = 256 * 1024;

    // watch: nullptr where the folder cannot be watched; the texts then stay as loaded.
    MemoryTextsFollower(SettingsFile& file, SettingsWatch* watch) : file_(file), watch_(watch) {}

    // Loads the texts as at every start (loadMemoryTexts: a missing file is created), or
    // their first piece: until the reading is complete the texts are the defaults.
    void load();

    // The texts now; the same object for the whole run, changed in place.
    const MemoryTexts& texts() const { return texts_; }

    // Takes the changes that the watch heard of and reads the file where they call for it,
    // or where the time for another try has come.
    void run(TimePoint now);

    // When run must run without a change: at once while the file is being read, else the
    // next try at a file that another program held; nothing while only a change can call
    // for a read.
    std::optional<TimePoint> nextWakeUp() const { return reading_ ? lastRun_ : retryAt_; }

    // Whether the file is open and being read, a piece each run.
    bool reading() const { return reading_.has_value(); }

private:
    // Opens the file and reads its first piece; what a refused read means is decided here.
    void readAgain(TimePoint now);
    // Reads the next piece; takes the texts once they are complete.
    void readOn();

    SettingsFile& file_;
    SettingsWatch* watch_;
    MemoryTexts texts_ = defaultMemoryTexts();
    std::optional<TimePoint> retryAt_;
    std::optional<MemoryTextsReader> reading_;  // the file, open while it is read
    TimePoint lastRun_{};
};

}  // namespace pelorin
