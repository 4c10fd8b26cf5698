#pragma once

// Whether the settings file's folder (the working directory, where "pelorin-touch.ini" is
// looked for) has changed, told through the event loop's wait. This seam only hears of the
// changes; what a change means for the memory texts is decided in memory_texts_follower.cpp and
// tested natively through a fake (tests/fakes/fake_settings_watch.h). Implementations:
// settings_watch_posix.cpp (inotify on the folder) and settings_watch_win32.cpp (a change
// notification on the folder).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

enum class SettingsChange : std::uint8_t {
    // The file's bytes changed, and the program writing them may still have it open
    // (inotify's IN_MODIFY).
    BeingWritten,
    // A program that wrote to the file closed it, or another file was renamed onto its name
    // (IN_CLOSE_WRITE, IN_MOVED_TO).
    Written,
    // Something in the folder changed: the platform says neither what nor to which file
    // (Windows' change notification; events that inotify lost).
    FolderChanged,
};

class SettingsWatch {
public:
    virtual ~SettingsWatch() = default;

    // What the event loop waits on to hear of a change, which takeChanges then takes: a
    // descriptor that becomes readable (POSIX), or a handle that becomes signalled (Win32:
    // a HANDLE). Each platform gives one of the two.
    virtual std::optional<int> readableDescriptor() const = 0;
    virtual void* signalledHandle() const = 0;  // nullptr: none

    // The changes heard of since the last call, oldest first; empty when there were none.
    // Never blocks, and leaves the descriptor or handle to tell of the next change only.
    virtual std::vector<SettingsChange> takeChanges() = 0;
};

// The platform's watch on the working directory, or nothing where it cannot be watched (a
// file system without change notifications, the system's limit of watches reached).
std::unique_ptr<SettingsWatch> makeSettingsWatch();

}  // namespace pelorin
