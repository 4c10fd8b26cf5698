// The settings file's folder on Linux: an inotify watch on the working directory, whose
// events for the settings file's name become changes. Reading the file (IN_OPEN, IN_ACCESS,
// IN_CLOSE_NOWRITE) is no change, so the program's own reads never wake it.

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "settings/settings_file.h"
#include "settings/settings_watch.h"

namespace pelorin {
namespace {

constexpr std::uint32_t WatchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO;

class PosixSettingsWatch final : public SettingsWatch {
public:
    explicit PosixSettingsWatch(int descriptor) : descriptor_(descriptor) {}
    ~PosixSettingsWatch() override { ::close(descriptor_); }
    PosixSettingsWatch(const PosixSettingsWatch&) = delete;
    PosixSettingsWatch& operator=(const PosixSettingsWatch&) = delete;

    std::optional<int> readableDescriptor() const override { return descriptor_; }
    void* signalledHandle() const override { return nullptr; }

    std::vector<SettingsChange> takeChanges() override {
        std::vector<SettingsChange> changes;
        // Aligned as the kernel writes the events.
        alignas(inotify_event) std::array<char, 4096> buffer;
        for (;;) {
            const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return changes;  // EAGAIN: all taken
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    changes.push_back(SettingsChange::FolderChanged);
                } else if (event->len > 0 && std::strcmp(event->name, SettingsFileName) == 0) {
                    changes.push_back((event->mask & IN_MODIFY) != 0 ? SettingsChange::BeingWritten
                                                                     : SettingsChange::Written);
                }
            }
        }
    }

private:
    int descriptor_;
};

}  // namespace

std::unique_ptr<SettingsWatch> makeSettingsWatch() {
    const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) return nullptr;
    if (inotify_add_watch(descriptor, ".", WatchedEvents | IN_ONLYDIR) < 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<PosixSettingsWatch>(descriptor);
}

}  // namespace pelorin
