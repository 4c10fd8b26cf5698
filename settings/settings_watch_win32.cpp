// The settings file's folder on Win32: a change notification on the working directory for
// writes and for names that come and go (FindFirstChangeNotificationW), renewed once it has
// told of a change (FindNextChangeNotification). It says neither which file nor what; reading
// a file is no change, so the program's own reads never signal it.

#include <windows.h>

#include "settings/settings_watch.h"

namespace pelorin {
namespace {

constexpr DWORD WatchedChanges = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;

class Win32SettingsWatch final : public SettingsWatch {
public:
    explicit Win32SettingsWatch(HANDLE notification) : notification_(notification) {}
    ~Win32SettingsWatch() override { FindCloseChangeNotification(notification_); }
    Win32SettingsWatch(const Win32SettingsWatch&) = delete;
    Win32SettingsWatch& operator=(const Win32SettingsWatch&) = delete;

    std::optional<int> readableDescriptor() const override { return std::nullopt; }
    void* signalledHandle() const override { return notification_; }

    std::vector<SettingsChange> takeChanges() override {
        if (WaitForSingleObject(notification_, 0) != WAIT_OBJECT_0) return {};
        FindNextChangeNotification(notification_);
        return {SettingsChange::FolderChanged};
    }

private:
    HANDLE notification_;
};

}  // namespace

std::unique_ptr<SettingsWatch> makeSettingsWatch() {
    HANDLE notification = FindFirstChangeNotificationW(L".", FALSE, WatchedChanges);
    if (notification == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32SettingsWatch>(notification);
}

}  // namespace pelorin
